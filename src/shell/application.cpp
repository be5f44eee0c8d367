/*
 * Runs the application on the UI thread. The builder builds it, initialises the services in
 * registration order and runs the setup hooks. It then posts window creation to the event loop.
 * Each window gets a web view that serves the asset scheme through serve_asset and checks its
 * navigations with navigation_allowed. A destroyed window is removed on the UI thread, and closing
 * the last one exits with 0. end_tasks stops the command tasks and the services against one shared
 * deadline.
 */
#include "shell/application.hpp"

#include "platform/log/log.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/ui_thread.hpp"

#include <fmt/format.h>

namespace corvellan::shell {
namespace {

// Each request is answered from the captured asset store and the configured policy. The
// Content-Security-Policy header is added only when serve_asset returns a policy, which it does
// for HTML pages. A lookup failure is passed on as the handler's error.
SchemeRegistration asset_scheme_registration(const AppContext& context) {
    return SchemeRegistration{
        .scheme = std::string(asset_scheme),
        .handler = [assets = context.assets, policy = context.config.security.csp](
                       const SchemeRequest& request) -> platform::Result<SchemeResponse> {
            auto answer = serve_asset(*assets, policy, request.path);
            if (!answer) return platform::propagate(answer);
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

} // namespace

// handle_ reads context_.config.identifier after context_ has been moved in. This works only
// because context_ is declared before handle_.
Application::Application(AppContext context, std::shared_ptr<lib::AppState> state, CommandTable commands,
                         std::vector<std::unique_ptr<Service>> services, bool automation,
                         std::unique_ptr<WindowSystem> window_system)
    : context_(std::move(context)), state_(std::move(state)),
      handle_(std::make_shared<ShellAppHandle>(context_.config.identifier)), commands_(std::move(commands)),
      services_(std::move(services)), automation_(automation), window_system_(std::move(window_system)) {}

Application::~Application() = default;

// An empty command table declines every call, leaving the caller to answer it.
bool Application::invoke_command(lib::Call& call) const { return commands_ && commands_(call, command_environment()); }

bool Application::end_tasks() {
    // The deadline is taken once, before anything is stopped, so all services share one time point
    // instead of each getting a fresh five seconds.
    const auto deadline = std::chrono::steady_clock::now() + task_end_deadline;
    bool ended = tasks_->end(task_end_deadline);
    if (!ended) log::warn(log::target::lib, "command tasks still running after {} s", task_end_deadline.count());
    // Every service is asked to end even after an earlier one ran late. Any late one makes the
    // result false.
    for (const auto& service : services_) {
        if (service->end(deadline)) continue;
        log::warn(log::target::lib, "{} service tasks still running after {} s", service->name(),
                  task_end_deadline.count());
        ended = false;
    }
    return ended;
}

Service* Application::find_service(std::string_view name) const {
    for (const auto& service : services_) {
        // Linear search that returns the first service with that name, or null when none matches.
        if (service->name() == name) return service.get();
    }
    return nullptr;
}

bool Application::navigation_allowed(const NavigationRequest& request) const {
    switch (decide_navigation(request)) {
    case NavigationVerdict::Load:
        return true;
    // The address goes to the opener, but the view itself still refuses to load it.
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

void Application::add_page_script(std::string source) {
    require_ui_thread();
    // Scripts are applied only in create_window, so a script added after a window exists never
    // reaches that window.
    page_scripts_.push_back(std::move(source));
}

void Application::on_window_created(WindowHook hook) {
    require_ui_thread();
    window_hooks_.push_back(std::move(hook));
}

Window* Application::window(std::string_view label) {
    require_ui_thread();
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
    require_ui_thread();
    for (const auto& service : services_) {
        // Services after the failing one are never initialised. The error is wrapped with the
        // failing service's name.
        if (auto initialized = service->initialize(*this); !initialized) {
            return std::unexpected(
                std::move(initialized.error())
                    .add_context(fmt::format("failed to initialise the {} service", service->name())));
        }
    }
    return {};
}

platform::Result<void> Application::create_windows() {
    require_ui_thread();
    for (const WindowConfig& config : context_.config.windows) {
        if (!config.create) continue;
        // Stops at the first failure. Windows already created stay open.
        if (auto created = create_window(config); !created) return created;
    }
    // With no window to close, nothing would ever end the loop, so the program exits at once.
    if (windows_.empty()) exit(0);
    return {};
}

platform::Result<void> Application::create_window(const WindowConfig& config) {
    // The web view's data and cache live under the application data directory, in webview/data and
    // webview/cache.
    auto native = window_system_->create_window(config, context_.default_window_icon);
    if (!native) return platform::propagate(native);

    auto data_dir = handle_->app_data_dir();
    if (!data_dir) return platform::propagate(data_dir);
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
    // The navigation filter captures this, which is sound only while the Application outlives the
    // view. It does, because windows_ owns every view.
    auto webview = window_system_->create_webview(**native, std::move(options));
    if (!webview) return platform::propagate(webview);

    auto& window = *windows_.emplace_back(std::make_unique<Window>(std::move(*native), std::move(*webview)));
    // Page scripts and window hooks run before the first navigate, so they already apply to the
    // start page.
    for (const std::string& script : page_scripts_) window.webview().add_document_start_script(script);
    for (WindowHook& hook : window_hooks_) hook(*this, window);

    // The label is copied so the destroy callback never reads the window's configuration after the
    // window is gone. The callback posts back to the UI thread because window_destroyed requires
    // it.
    const std::string label(window.label());
    window.native().on_destroyed([this, label] { post_to_ui([this, label] { window_destroyed(label); }); });
    window.webview().navigate(page_uri(config.url));
    if (config.visible) window.native().show();
    return {};
}

void Application::window_destroyed(std::string_view label) {
    require_ui_thread();
    // Removes every window with that label. A label no longer present changes nothing.
    std::erase_if(windows_, [label](const auto& window) { return window->label() == label; });
    if (windows_.empty()) exit(0);
}

void Application::exit(int code) {
    require_ui_thread();
    // Only records the code and stops the loop. Whoever ran the loop reads exit_code afterwards.
    exit_code_ = code;
    window_system_->quit();
}

ApplicationBuilder& ApplicationBuilder::service(std::unique_ptr<Service> service) {
    // Registration order here is the order initialize_services follows.
    services_.push_back(std::move(service));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::manage(std::shared_ptr<lib::AppState> state) {
    // A later call replaces the earlier state. Without any call, build creates a fresh AppState.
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

platform::Result<std::unique_ptr<Application>>
ApplicationBuilder::build(AppContext context, std::unique_ptr<WindowSystem> window_system) && {
    require_ui_thread();
    // The rvalue-qualified build consumes the builder's services, command table and state.
    auto app = std::make_unique<Application>(std::move(context), state_ ? state_ : std::make_shared<lib::AppState>(),
                                             std::move(commands_), std::move(services_), automation_,
                                             std::move(window_system));
    if (auto initialized = app->initialize_services(); !initialized) return platform::propagate(initialized);
    // Hooks run in the order they were added, and the first failure ends the start.
    for (SetupHook& hook : setup_hooks_) {
        if (auto done = hook(*app); !done) return platform::propagate(done);
    }

    // The windows come once the loop runs, as every later event does. The application outlives
    // the loop, so the task never finds it gone.
    post_to_ui([running = app.get()] {
        // A failed window creation ends the loop with code 1 instead of leaving a windowless
        // program running.
        if (auto created = running->create_windows(); !created) {
            log::error(log::target::lib, "failed to create a window: {}", created.error().describe());
            running->exit(1);
        }
    });
    return app;
}

} // namespace corvellan::shell
