/*
 * Wires the opener service to GIO. A single OpenerCalls engine, built at construction with the
 * allowed addresses, the file scope, the GIO launcher and post_to_ui, handles every command. The
 * engine is held by a shared pointer, so the navigation hand-off can keep it alive after the
 * service is destroyed.
 */
#include "shell/gtk/services/opener_service.hpp"

#include "shell/gtk/services/opener_gio.hpp"
#include "shell/services/opener/opener_calls.hpp"
#include "shell/services/opener/opener_script.hpp"
#include "shell/ui_thread.hpp"

namespace corvellan::shell {

OpenerService::OpenerService(UrlScope addresses, std::shared_ptr<const FileScope> files)
    : calls_(std::make_shared<opener::OpenerCalls>(std::move(addresses), std::move(files), opener::make_gio_launcher(),
                                                   &post_to_ui)) {}

OpenerService::~OpenerService() = default;

platform::Result<void> OpenerService::initialize(Application& app) {
    app.add_page_script(opener::opener_page_script());
    app.set_outside_address_handler(navigation_handoff());
    return {};
}

void OpenerService::invoke(std::string_view command, ServiceCall call) {
    // Unlike the dialog service, the calling window's label is not passed on.
    calls_->invoke(command, std::move(call.call));
}

std::function<void(std::string_view url)> OpenerService::navigation_handoff() const {
    // The closure copies the shared pointer, and copies the URL into a string because the view is
    // only valid during the call.
    return [calls = calls_](std::string_view url) { calls->open_without_answer(std::string(url)); };
}

std::unique_ptr<OpenerService> make_opener_service(UrlScope addresses, std::shared_ptr<const FileScope> files) {
    return std::make_unique<OpenerService>(std::move(addresses), std::move(files));
}

} // namespace corvellan::shell
