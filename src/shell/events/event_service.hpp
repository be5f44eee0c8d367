#pragma once

#include "lib/contract/command.hpp"
#include "shell/event_sink.hpp"
#include "shell/events/event_registry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvellan::shell {

// Queues work for the UI thread; never runs it inline.
using UiPoster = std::function<void(std::move_only_function<void()>)>;
// Hands one event to one page listener. UI thread.
using ListenerDelivery = std::function<void(const Listener& listener, const std::string& payload_json)>;
// The stamp of the document that a window shows now; 0 once the window has gone. UI thread.
using DocumentLookup = std::function<std::uint64_t(std::string_view window)>;

// The event service: the page's listen, unlisten, emit and emit_to, and the back end's emit. The
// listeners live on the UI thread; emitting from any other thread only queues the delivery, so an
// event never waits for the page and the page never waits for the back end.
class EventService final : public EventSink, public std::enable_shared_from_this<EventService> {
public:
    // An event reaches a listener only while its window still shows the document that registered it.
    static std::shared_ptr<EventService> create(UiPoster post, ListenerDelivery deliver, DocumentLookup documents);

    // A granted page call of `plugin:event|<command>` from the page `page` of the document `document`
    // in `window`. UI thread; answers through the call's responder.
    void handle_page_call(std::string_view command, lib::Call call, std::string_view window, std::string_view page,
                          std::uint64_t document);
    // The window's page has been replaced or closed. UI thread.
    void page_gone(std::string_view window);

    // To every listener of the event. Any thread.
    platform::Result<void> emit(std::string_view event, std::string payload_json) override;
    // To the listeners that the target reaches. Any thread.
    platform::Result<void> emit_to(EventTarget target, std::string_view event, std::string payload_json);

    [[nodiscard]] const EventRegistry& registry() const { return registry_; }

private:
    EventService(UiPoster post, ListenerDelivery deliver, DocumentLookup documents)
        : post_(std::move(post)), deliver_(std::move(deliver)), documents_(std::move(documents)) {}

    platform::Result<void> queue(std::optional<EventTarget> target, std::string_view event, std::string payload_json);

    UiPoster post_;
    ListenerDelivery deliver_;
    DocumentLookup documents_;
    EventRegistry registry_;
};

// "Event name must be made of letters, digits and the characters - / : _" and the name.
std::string invalid_event_name_text(std::string_view name);

} // namespace corvellan::shell
