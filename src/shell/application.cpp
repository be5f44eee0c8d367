#include "shell/application.hpp"

#include "platform/log.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/services/process/relaunch.hpp"
#include "shell/ui_thread.hpp"
#include "shell/ui_thread_owner.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace corvellan::shell {
namespace {

[[noreturn]] void fail_to_run(std::string_view reason) {
    std::fputs(fmt::format("error while running the application: {}\n", reason).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(startup_failure_exit_code);
}

SchemeRegistration asset_scheme_registration(const AppContext& context) {
    return SchemeRegistration{
        .scheme = std::string(asset_scheme),
        .handler = [assets = context.assets, policy = context.config.security.csp](
                       const SchemeRequest& request) -> platform::Result<SchemeResponse> {
            auto answer = serve_asset(*assets, policy, request.path);
            if (!answer) return std::unexpected(std::move(answer.error()));
            SchemeResponse response;
            response.content_type = std::move(answer->content_type);
            if (answer->content_security_policy) {
                response.headers.emplace_back("Content-Security-Policy", std::move(*answer->content_security_policy));
            }
            response.body = std::move(answer->body);
            return response;
        },
        .secure = true,
        .cors_enabled = true,
    };
}

int exit_code = 0;

} // namespace

Application::Application(AppContext context, std::shared_ptr<lib::AppState> state, CommandTable commands,
                         std::vector<std::unique_ptr<Service>> services, bool automation)
    : context_(std::move(context)), state_(std::move(state)),
      handle_(std::make_shared<ShellAppHandle>(context_.config.identifier)), commands_(std::move(commands)),
      services_(std::move(services)), automation_(automation) {}

Application::~Application() = default;

bool Application::invoke_command(lib::Call& call) const { return commands_ && commands_(call, command_environment()); }

bool Application::end_command_tasks() {
    const bool ended = tasks_->end(command_task_deadline);
    if (!ended) log::warn(log::target::lib, "command tasks still running after {} s", command_task_deadline.count());
    return ended;
}

Service* Application::find_service(std::string_view name) const {
    for (const auto& service : services_) {
        if (service->name() == name) return service.get();
    }
    return nullptr;
}

bool Application::navigation_allowed(const NavigationRequest& request) const {
    switch (decide_navigation(request)) {
    case NavigationVerdict::Load:
        return true;
    case NavigationVerdict::OpenOutside:
        if (outside_address_handler_) {
            outside_address_handler_(request.uri);
        } else {
            log::debug(log::target::lib, "refused a navigation to {}: nothing opens outside addresses yet",
                       request.uri);
        }
        return false;
    case NavigationVerdict::Refuse:
        break;
    }
    log::debug(log::target::lib, "refused a navigation to {}", request.uri);
    return false;
}

void Application::add_page_script(std::string source) { page_scripts_.push_back(std::move(source)); }

void Application::on_window_created(WindowHook hook) { window_hooks_.push_back(std::move(hook)); }

Window* Application::window(std::string_view label) {
    for (const auto& window : windows_) {
        if (window->label() == label) return window.get();
    }
    return nullptr;
}

std::string Application::page_uri(std::string_view path) {
    std::string_view relative = path;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    return fmt::format("{}://{}/{}", asset_scheme, asset_host, relative);
}

platform::Result<void> Application::initialize_services() {
    for (const auto& service : services_) {
        if (auto initialized = service->initialize(*this); !initialized) {
            return std::unexpected(
                std::move(initialized.error())
                    .add_context(fmt::format("failed to initialise the {} service", service->name())));
        }
    }
    return {};
}

platform::Result<void> Application::create_windows() {
    for (const WindowConfig& config : context_.config.windows) {
        if (!config.create) continue;
        if (auto created = create_window(config); !created) return created;
    }
    if (windows_.empty()) exit(0);
    return {};
}

platform::Result<void> Application::create_window(const WindowConfig& config) {
    auto native = create_native_window(config, context_.default_window_icon);
    if (!native) return std::unexpected(std::move(native.error()));

    auto data_dir = handle_->app_data_dir();
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    WebViewOptions options{
        .data_dir = *data_dir / "webview" / "data",
        .cache_dir = *data_dir / "webview" / "cache",
        .schemes = {asset_scheme_registration(context_)},
        .automation = automation_,
        .application = {.name = context_.config.product_name,
                        .major = context_.package.version.major,
                        .minor = context_.package.version.minor,
                        .patch = context_.package.version.patch},
        .developer_extras = false,
        .ephemeral = config.incognito,
        .javascript = !config.javascript_disabled,
        .navigation_filter = [this](const NavigationRequest& request) { return navigation_allowed(request); },
    };
    auto webview = create_webview(**native, std::move(options));
    if (!webview) return std::unexpected(std::move(webview.error()));

    auto& window = *windows_.emplace_back(std::make_unique<Window>(std::move(*native), std::move(*webview)));
    for (const std::string& script : page_scripts_) window.webview().add_document_start_script(script);
    for (WindowHook& hook : window_hooks_) hook(*this, window);

    const std::string label(window.label());
    window.native().on_destroyed([this, label] { post_to_ui([this, label] { window_destroyed(label); }); });
    window.webview().navigate(page_uri(config.url));
    if (config.visible) window.native().show();
    return {};
}

void Application::window_destroyed(std::string_view label) {
    std::erase_if(windows_, [label](const auto& window) { return window->label() == label; });
    if (windows_.empty()) exit(0);
}

void Application::exit(int code) {
    exit_code = code;
    if (gtk_main_level() > 0) gtk_main_quit();
}

ApplicationBuilder& ApplicationBuilder::service(std::unique_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::manage(std::shared_ptr<lib::AppState> state) {
    state_ = std::move(state);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(CommandTable commands) {
    commands_ = std::move(commands);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
    setup_hooks_.push_back(std::move(hook));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::automation(bool allowed) {
    automation_ = allowed;
    return *this;
}

void ApplicationBuilder::run(AppContext context) && {
    become_ui_thread();
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) fail_to_run("cannot open display: no display is set");
        fail_to_run(fmt::format("cannot open display: {}", display && *display ? display : wayland));
    }
    g_set_prgname(context.package.crate_name.c_str());
    g_set_application_name(context.config.product_name.c_str());

    auto app = std::make_unique<Application>(std::move(context), state_ ? state_ : std::make_shared<lib::AppState>(),
                                             std::move(commands_), std::move(services_), automation_);
    // The whole chain: "failed to initialise the store service" alone says nothing of why.
    if (auto initialized = app->initialize_services(); !initialized) fail_to_run(initialized.error().describe());
    for (SetupHook& hook : setup_hooks_) {
        if (auto done = hook(*app); !done) fail_to_run(done.error().describe());
    }

    // The windows come once the loop runs, as every later event does.
    post_to_ui([&app] {
        if (auto created = app->create_windows(); !created) {
            log::error(log::target::lib, "failed to create a window: {}", created.error().describe());
            app->exit(1);
        }
    });
    // Being asked to end (by the session or a service manager) closes the windows as the user
    // would, so that the web view's storage is written out.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal_number,
            +[](gpointer application) -> gboolean {
                static_cast<Application*>(application)->exit(0);
                return G_SOURCE_CONTINUE;
            },
            app.get());
    }
    gtk_main();
    if (!app->end_command_tasks()) {
        // A task still runs: destroying what it uses under it would be worse than leaving now. A
        // restart that was asked for still happens, as the exit handlers that start it are skipped.
        std::fflush(stderr);
        process::relaunch_if_requested();
        std::_Exit(exit_code);
    }
    app.reset();
    std::fflush(stderr);
    std::exit(exit_code);
}

} // namespace corvellan::shell
