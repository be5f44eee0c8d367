/*
 * Provides the dialog service, which serves dialog calls with native GTK dialogs. The DialogCalls
 * engine is built only in initialize, since the presenter's parent lookup needs the Application.
 * It receives the shared admitted-path list and post_to_ui.
 */
#include "shell/gtk/services/dialog_service.hpp"

#include "shell/gtk/services/calling_window.hpp"
#include "shell/gtk/services/dialog_gtk.hpp"
#include "shell/services/dialog/dialog_calls.hpp"
#include "shell/services/dialog/dialog_script.hpp"
#include "shell/ui_thread.hpp"

#include <gtk/gtk.h>

namespace corvellan::shell {
namespace {

class DialogService final : public Service {
public:
    explicit DialogService(std::shared_ptr<AdmittedPaths> admitted) : admitted_(std::move(admitted)) {}

    [[nodiscard]] std::string_view name() const override { return "dialog"; }

    platform::Result<void> initialize(Application& app) override {
        Application* application = &app;
        // The application is captured by pointer, so the service must not outlive it; each lookup
        // turns the calling window's label into its GtkWindow, or null once that window has
        // closed.
        calls_.emplace(dialog::make_gtk_presenter([application](std::string_view window) {
                           return static_cast<GtkWindow*>(calling_window_handle(*application, window));
                       }),
                       admitted_, &post_to_ui);
        app.add_page_script(dialog::dialog_page_script());
        return {};
    }

    void invoke(std::string_view command, ServiceCall call) override {
        // A call that arrives before initialize gets an error answer instead of being dropped.
        if (!calls_)
            return call.call.responder.respond(std::unexpected(std::string("the dialog service is not ready")));
        // The calling window's label goes along so the dialog can be modal to that window.
        calls_->invoke(command, std::move(call.call), std::move(call.window));
    }

private:
    std::shared_ptr<AdmittedPaths> admitted_;
    std::optional<dialog::DialogCalls> calls_;
};

} // namespace

std::unique_ptr<Service> make_dialog_service(std::shared_ptr<AdmittedPaths> admitted) {
    return std::make_unique<DialogService>(std::move(admitted));
}

} // namespace corvellan::shell
