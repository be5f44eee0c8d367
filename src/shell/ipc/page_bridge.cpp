/*
 * Connects the page side of each window to the back end: it creates one event service and one
 * page-start script for the whole application, and registers a hook that gives every window
 * created afterwards its own `PageChannel` behind the view's message handler, plus forwarding of
 * drag-and-drop events when the window allows them. The grant and event service are shared by all
 * windows through the hook's captures. Callbacks reach windows by label through `Application`, not
 * by holding a `Window`, so work that arrives after a window has closed finds nothing and does
 * nothing.
 */
#include "shell/ipc/page_bridge.hpp"

#include "platform/log/log.hpp"
#include "shell/application.hpp"
#include "shell/events/drag_drop_events.hpp"
#include "shell/events/event_service.hpp"
#include "shell/ipc/page_channel.hpp"
#include "shell/ipc/page_wire.hpp"
#include "shell/ui_thread.hpp"

#include <memory>

namespace corvellan::shell {
namespace {

// Runs a script in the page of the window with this label, if it still exists. UI thread.
void run_in_window(Application& app, std::string_view label, const std::string& script) {
    // The window is looked up again on every call, so a script queued for a window that has since
    // closed is silently dropped.
    if (Window* window = app.window(label)) window->webview().evaluate_script(script);
}

// The stamp of the document that the window shows; 0 once it has gone. UI thread.
std::uint64_t document_of(Application& app, std::string_view label) {
    Window* window = app.window(label);
    // Callers compare this with the stamp recorded when a call arrived, so a closed window never
    // matches a live document.
    return window ? window->webview().document() : 0;
}

void attach_window(Application& app, Window& window, const std::shared_ptr<const ResolvedGrant>& grant,
                   const std::shared_ptr<EventService>& events) {
    Application* application = &app;
    WebView* view = &window.webview();
    const std::string label(window.label());

    ChannelRoutes routes{
        .grant = grant.get(),
        .commands = [application](lib::Call& call) { return application->invoke_command(call); },
        .find_service = [application](std::string_view name) { return application->find_service(name); },
        .events = events,
        .post = &post_to_ui,
    };
    // Document and script lookups go through the label rather than `view`, so once the window is
    // gone they return 0 or do nothing.
    PageEndpoint endpoint{
        .window = label,
        // The channel lives inside the view's message handler, so the view outlives every use.
        .current_uri = [view] { return view->uri(); },
        .current_document = [application, label] { return document_of(*application, label); },
        .local_origin = Application::page_uri(""),
        .run_script = [application, label](const std::string& script) { run_in_window(*application, label, script); },
    };
    // The grant stays alive with the channel: the context that holds it lives as long as the windows.
    auto channel = std::make_shared<PageChannel>(std::move(routes), std::move(endpoint));
    // The handler holds the only shared owner of the channel. If registration fails, only a log
    // line records it; the window still opens, but its page has no command channel.
    if (auto added = view->add_message_handler(message_handler_name,
                                               [channel](std::string message) { channel->receive(message); });
        !added) {
        log::error(log::target::lib, "the page of window {} gets no command channel: {}", label,
                   added.error().describe());
    }

    if (!window.config().drag_drop_enabled) return;
    // Each drop event is turned into a page event and sent only to listeners registered for this
    // window.
    view->set_drag_drop_handler([events, label](const DragDropEvent& event) {
        auto page_event = page_event_of(event);
        if (auto sent = events->emit_to(EventTarget{EventTarget::Kind::Window, label}, page_event.name,
                                        std::move(page_event.payload_json));
            !sent) {
            log::warn(log::target::lib, "drag-and-drop event not sent: {}", sent.error().describe());
        }
    });
}

} // namespace

platform::Result<void> install_page_bridge(Application& app) {
    auto grant = app.context().grant;
    // Failing here, before anything is registered, leaves the application with no event sink, no
    // page script and no window hook.
    if (!grant) return platform::fail("the application context holds no page grant");

    Application* application = &app;
    // The service gets three hooks: the UI poster, delivery of an event as a script into the
    // listener's window, and the document stamp used to tell whether that page is still the one
    // shown.
    auto events = EventService::create(
        &post_to_ui,
        [application](const Listener& listener, const std::string& payload) {
            run_in_window(*application, listener.window, event_script(listener, payload));
        },
        [application](std::string_view window) { return document_of(*application, window); });
    app.set_event_sink(events);
    app.add_page_script(page_start_script());
    // Each window created from now on is attached with the same grant and the same event service.
    app.on_window_created([grant = std::move(grant), events](Application& running, Window& window) {
        attach_window(running, window, grant, events);
    });
    return {};
}

} // namespace corvellan::shell
