/*
 * Implements the restart command. The running program's launch command is recorded when the
 * service is made; a command that could not be found is kept as an error and reported to each
 * restart request. On restart the program is set to run again at exit, the caller is answered, and
 * quitting is posted to the UI thread.
 */
#include "shell/gtk/services/process_service.hpp"

#include "platform/log/log.hpp"
#include "shell/services/process/relaunch.hpp"
#include "shell/services/service_answers.hpp"
#include "shell/ui_thread.hpp"

#include <optional>

namespace corvellan::shell {
namespace {

class ProcessService final : public Service {
public:
    ProcessService(QuitRequest quit, platform::Result<process::LaunchCommand> launch)
        : quit_(std::move(quit)), launch_(std::move(launch)) {}

    [[nodiscard]] std::string_view name() const override { return "process"; }

    platform::Result<void> initialize(Application& app) override {
        app_ = &app;
        return {};
    }

    void invoke(std::string_view command, ServiceCall call) override {
        // Any other command gets the standard unknown-operation answer.
        if (command != "restart") return call.call.responder.respond(unknown_operation("process", command));
        if (!launch_)
            return call.call.responder.respond(
                std::unexpected("the program cannot be restarted: " + launch_.error().outermost()));
        if (!app_) return call.call.responder.respond(std::unexpected(std::string("the process service is not ready")));
        // The relaunch is set up before the answer and the quit, so the program is not ended
        // without it.
        process::relaunch_at_exit(*launch_);
        call.call.responder.respond(null_answer());
        log::info(log::target::lib, "restarting");
        // Posting makes the quit run later on the UI thread rather than within this call; the
        // pointer copy relies on the application outliving the posted task.
        post_to_ui([quit = quit_, app = app_] { quit(*app); });
    }

private:
    QuitRequest quit_;
    platform::Result<process::LaunchCommand> launch_;
    Application* app_ = nullptr;
};

} // namespace

std::unique_ptr<Service> make_process_service(QuitRequest quit) {
    // An empty quit request falls back to leaving the event loop with status 0.
    if (!quit) quit = [](Application& app) { app.exit(0); };
    return std::make_unique<ProcessService>(std::move(quit), process::current_launch_command());
}

} // namespace corvellan::shell
