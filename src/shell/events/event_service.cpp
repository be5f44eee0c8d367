/*
 * Serves the page's event commands and delivers events to page listeners. `handle_page_call` reads
 * a call's arguments, then adds or removes a listener or queues an emitted event, and answers the
 * call. `emit`, `emit_to` and page emits all go through `queue`, which checks the name on the
 * calling thread and posts delivery to the UI thread. There each reached listener whose window
 * still shows its registering document gets the payload.
 */
#include "shell/events/event_service.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/json/json_writer.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <limits>

namespace corvellan::shell {
namespace {

// An unreadable "event" argument keeps the reader's own error, and a readable but invalid name
// gets invalid_event_name_text.
std::expected<std::string, std::string> read_event_name(const lib::Call& call) {
    auto name = lib::read_string_argument(call, "event");
    if (!name) return name;
    if (!is_valid_event_name(*name)) return std::unexpected(invalid_event_name_text(*name));
    return name;
}

// The target argument: absent means every listener (listen) or is refused (emit_to).
std::expected<std::optional<EventTarget>, std::string> read_target(const lib::Call& call) {
    const auto* value = lib::find_argument(call, "target");
    // An explicit null counts the same as a missing target.
    if (!value || value->is_null()) return std::optional<EventTarget>();
    auto target = parse_event_target(*value);
    if (!target) return std::unexpected(lib::invalid_args(call, "target", target.error().outermost()));
    return std::optional<EventTarget>(std::move(*target));
}

// By the program's own rules: Boost.JSON would write the infinity that 1e400 reads as "Infinity",
// which is no JSON, and the page could not read the event.
void write_value(platform::json::Writer& out, const boost::json::value& value) {
    // Only objects and arrays are walked, so that every double at any depth goes through
    // out.number. Strings, integers, booleans and null are serialized by Boost.JSON as they are.
    switch (value.kind()) {
    case boost::json::kind::object:
        out.begin_object();
        for (const auto& member : value.get_object()) {
            out.key(member.key());
            write_value(out, member.value());
        }
        out.end_object();
        return;
    case boost::json::kind::array:
        out.begin_array();
        for (const auto& element : value.get_array()) write_value(out, element);
        out.end_array();
        return;
    case boost::json::kind::double_:
        out.number(value.get_double());
        return;
    default:
        out.raw(boost::json::serialize(value));
        return;
    }
}

// The payload as JSON text: null when the page sent none.
std::string read_payload(const lib::Call& call) {
    const auto* value = lib::find_argument(call, "payload");
    if (!value) return "null";
    platform::json::Writer out;
    write_value(out, *value);
    return out.take();
}

} // namespace

std::string invalid_event_name_text(std::string_view name) {
    return "Event name must be made of letters, digits and the characters - / : _, not " + platform::json::quote(name);
}

// Queue captures weak_from_this(), which only locks for a service owned by a shared_ptr, so
// services are created here.
std::shared_ptr<EventService> EventService::create(UiPoster post, ListenerDelivery deliver, DocumentLookup documents) {
    return std::shared_ptr<EventService>(new EventService(std::move(post), std::move(deliver), std::move(documents)));
}

void EventService::handle_page_call(std::string_view command, lib::Call call, std::string_view window,
                                    std::string_view page, std::uint64_t document) {
    // Every outcome, success or error, ends up in this one Answer, so respond below is called once
    // per call.
    auto answer = [&]() -> lib::Answer {
        if (command == "listen") {
            auto event = read_event_name(call);
            if (!event) return platform::propagate(event);
            auto target = read_target(call);
            if (!target) return platform::propagate(target);
            auto handler = lib::read_unsigned_argument(call, "handler");
            if (!handler) return platform::propagate(handler);
            // A listen without a target gets the default EventTarget of kind Any, which hears
            // events sent to any target.
            const auto id = registry_.add(std::move(*event), target->value_or(EventTarget{}), std::string(window),
                                          std::string(page), *handler, document);
            // The id goes back to the page as number text, and the page passes it as "eventId" to
            // unlisten.
            return std::to_string(id);
        }
        if (command == "unlisten") {
            auto event = read_event_name(call);
            if (!event) return platform::propagate(event);
            auto id = lib::read_unsigned_argument(call, "eventId", std::numeric_limits<std::uint32_t>::max());
            if (!id) return platform::propagate(id);
            // Ending a listener that has already gone is not a failure: the page may unlisten twice.
            registry_.remove(*event, static_cast<std::uint32_t>(*id));
            return std::string("null");
        }
        if (command == "emit" || command == "emit_to") {
            std::optional<EventTarget> target;
            if (command == "emit_to") {
                // The target is read before the event name, so a call that is wrong in both
                // reports the target.
                auto read = read_target(call);
                if (!read) return platform::propagate(read);
                // Only emit_to requires a target. Emit leaves it empty, which reaches every
                // listener of the name.
                if (!*read)
                    return std::unexpected(lib::invalid_args(
                        call, "target", fmt::format("command {} missing required key target", call.name)));
                target = std::move(*read);
            }
            auto event = read_event_name(call);
            if (!event) return platform::propagate(event);
            if (auto queued = queue(std::move(target), *event, read_payload(call)); !queued)
                return std::unexpected(queued.error().outermost());
            return std::string("null");
        }
        return std::unexpected(fmt::format("Command plugin:event|{} not found", command));
    }();
    call.responder.respond(std::move(answer));
}

void EventService::page_gone(std::string_view window) { registry_.remove_window(window); }

platform::Result<void> EventService::emit(std::string_view event, std::string payload_json) {
    return queue(std::nullopt, event, std::move(payload_json));
}

platform::Result<void> EventService::emit_to(EventTarget target, std::string_view event, std::string payload_json) {
    return queue(std::move(target), event, std::move(payload_json));
}

platform::Result<void> EventService::queue(std::optional<EventTarget> target, std::string_view event,
                                           std::string payload_json) {
    // The name is checked here, on the caller's thread, so a bad name fails the caller instead of
    // vanishing on the UI thread.
    if (!is_valid_event_name(event)) return platform::fail(invalid_event_name_text(event));
    // The task holds only a weak pointer, so a posted event does not keep the service alive, and
    // an event still queued when the service is destroyed is dropped.
    post_([weak = weak_from_this(), target = std::move(target), event = std::string(event),
           payload = std::move(payload_json)] {
        const auto self = weak.lock();
        if (!self) return;
        for (const Listener& listener : self->registry_.reached(event, target)) {
            // The page-start message clears a window's listeners too, but it comes from the page;
            // the view's own stamp holds even when that message never arrives.
            if (self->documents_(listener.window) != listener.document) continue;
            self->deliver_(listener, payload);
        }
    });
    return {};
}

} // namespace corvellan::shell
