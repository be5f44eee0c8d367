#pragma once

#include "lib/contract/app_state.hpp"
#include "lib/contract/command.hpp"
#include "platform/error/error.hpp"
#include "platform/threads/tasks.hpp"
#include "shell/context.hpp"
#include "shell/event_sink.hpp"
#include "shell/ipc/service.hpp"
#include "shell/native_window.hpp"
#include "shell/shell_app_handle.hpp"
#include "shell/webview.hpp"
#include "shell/window_system.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

using lib::CommandTable;

// One window of the running application with its web view.
class Window {
public:
    Window(std::unique_ptr<NativeWindow> native, std::unique_ptr<WebView> webview)
        : native_(std::move(native)), webview_(std::move(webview)) {}

    [[nodiscard]] std::string_view label() const { return native_->config().label; }
    [[nodiscard]] const WindowConfig& config() const { return native_->config(); }
    [[nodiscard]] NativeWindow& native() { return *native_; }
    [[nodiscard]] WebView& webview() { return *webview_; }

private:
    std::unique_ptr<NativeWindow> native_;
    std::unique_ptr<WebView> webview_;
};

// The running application: the context, the managed state, the services and the windows, over the
// toolkit's window system. Lives on the UI thread; members are called there unless said otherwise.
class Application {
public:
    using WindowHook = std::move_only_function<void(Application&, Window&)>;
    // Takes an outside address (http, https, mailto, tel) that the user asked to open in the top
    // document: the page itself never leaves the program's origin. UI thread.
    using OutsideAddressHandler = std::function<void(std::string_view uri)>;

    Application(AppContext context, std::shared_ptr<lib::AppState> state, CommandTable commands,
                std::vector<std::unique_ptr<Service>> services, bool automation,
                std::unique_ptr<WindowSystem> window_system);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    [[nodiscard]] const AppContext& context() const { return context_; }
    [[nodiscard]] const std::shared_ptr<lib::AppState>& state() const { return state_; }
    [[nodiscard]] const std::shared_ptr<ShellAppHandle>& app_handle() const { return handle_; }
    [[nodiscard]] lib::CommandEnvironment command_environment() const {
        return {state_, handle_, tasks_, tasks_->stop_token(), context_.settings};
    }
    // Any thread. The orderly end of the command tasks and of the services' threads and tasks,
    // for every way the program ends (the last window closed, a signal, a restart): new calls are
    // refused, every task is asked to stop, and all of them are waited for until one deadline,
    // `task_end_deadline` from now, so that each cleans up after itself. False when some did not
    // end in time (each late group is logged); the process must then end without running
    // destructors.
    [[nodiscard]] bool end_tasks();
    // Any thread. True when the command table took the call; otherwise the caller answers it.
    bool invoke_command(lib::Call& call) const;
    [[nodiscard]] Service* find_service(std::string_view name) const;
    // Any thread: the event service that `AppHandle::emit` delivers to.
    void set_event_sink(std::shared_ptr<EventSink> sink) { handle_->set_event_sink(std::move(sink)); }

    // Scripts and hooks added before the windows exist apply to every window.
    void add_page_script(std::string source);
    // Runs for each window once its web view exists, before it loads its start page.
    void on_window_created(WindowHook hook);
    [[nodiscard]] Window* window(std::string_view label);
    [[nodiscard]] bool automation() const { return automation_; }
    // The opener service sets this; until then such navigations are only refused.
    void set_outside_address_handler(OutsideAddressHandler handler) { outside_address_handler_ = std::move(handler); }
    // The verdict on one navigation of a window's view: true when it may load. UI thread.
    [[nodiscard]] bool navigation_allowed(const NavigationRequest& request) const;

    // The URI under which the shell serves the page's file `path` ("index.html").
    [[nodiscard]] static std::string page_uri(std::string_view path);

    // Ends the event loop; the process then exits with `code`.
    void exit(int code);
    // The code given to the last `exit`; 0 before any.
    [[nodiscard]] int exit_code() const { return exit_code_; }

private:
    friend class ApplicationBuilder;

    // In registration order; the first failure ends the start.
    platform::Result<void> initialize_services();
    // Creates, loads and shows every window whose `create` is set.
    platform::Result<void> create_windows();
    platform::Result<void> create_window(const WindowConfig& config);
    void window_destroyed(std::string_view label);

    AppContext context_;
    std::shared_ptr<lib::AppState> state_;
    std::shared_ptr<ShellAppHandle> handle_;
    std::shared_ptr<platform::TaskSet> tasks_ = std::make_shared<platform::TaskSet>();
    CommandTable commands_;
    std::vector<std::unique_ptr<Service>> services_;
    bool automation_ = false;
    OutsideAddressHandler outside_address_handler_;
    std::vector<std::string> page_scripts_;
    std::vector<WindowHook> window_hooks_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::unique_ptr<WindowSystem> window_system_;
    int exit_code_ = 0;
};

// Assembles the application in the order start-up gives: services, managed state, command table,
// then the context and the event loop.
class ApplicationBuilder {
public:
    using SetupHook = std::move_only_function<platform::Result<void>(Application&)>;

    ApplicationBuilder& service(std::unique_ptr<Service> service);
    ApplicationBuilder& manage(std::shared_ptr<lib::AppState> state);
    ApplicationBuilder& invoke_handler(CommandTable commands);
    // Runs after the services are initialised and before the windows exist (the command channel
    // and the event service attach here).
    ApplicationBuilder& setup(SetupHook hook);
    // Lets a WebDriver client drive the windows' web views.
    ApplicationBuilder& automation(bool allowed);

    // Builds the application on the UI thread of a running toolkit: the services are initialised in
    // registration order (the first failure ends the start), then the setup hooks run; the
    // configured windows are created once the event loop runs. The error is the reason the start
    // failed.
    platform::Result<std::unique_ptr<Application>> build(AppContext context,
                                                         std::unique_ptr<WindowSystem> window_system) &&;

private:
    std::vector<std::unique_ptr<Service>> services_;
    std::shared_ptr<lib::AppState> state_;
    CommandTable commands_;
    std::vector<SetupHook> setup_hooks_;
    bool automation_ = false;
};

// How long the program's end waits for its command tasks and the services' threads and tasks, all
// together, to stop.
inline constexpr std::chrono::seconds task_end_deadline{5};

// The exit code of every failed start.
inline constexpr int startup_failure_exit_code = 101;

} // namespace corvellan::shell
