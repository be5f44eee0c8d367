/*
 * Keeps the page's event listeners and decides which of them an event reaches.
 * `parse_event_target` reads a target from JSON, and `target_reaches` with `covers` compares a
 * sent target with a listened one. `EventRegistry` stores listeners in the order they were added
 * and filters them by name and target in `reached`.
 */
#include "shell/events/event_registry.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace corvellan::shell {
namespace {

// Kind names are matched exactly, so "window" or "any" is an unknown kind.
constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> kind_names{{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

// Any and App carry no label, and every other kind must carry one.
bool labelled(EventTarget::Kind kind) { return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App; }

// Whether a labelled event kind covers a labelled listener kind of the same label.
bool covers(EventTarget::Kind sent, EventTarget::Kind listens) {
    using K = EventTarget::Kind;
    // An event sent to WebviewWindow "main" reaches a Webview listener of "main". One sent to
    // Window "main" does not, since neither side is AnyLabel or WebviewWindow and the kinds
    // differ.
    if (sent == K::AnyLabel || listens == K::AnyLabel) return true;
    if (sent == K::WebviewWindow || listens == K::WebviewWindow) return true;
    return sent == listens;
}

} // namespace

platform::Result<EventTarget> parse_event_target(const boost::json::value& value) {
    const auto* object = value.if_object();
    const auto* kind = object ? object->if_contains("kind") : nullptr;
    if (!kind || !kind->is_string()) return platform::fail("an event target needs a \"kind\" text");
    const auto found = std::find_if(kind_names.begin(), kind_names.end(),
                                    [&](const auto& entry) { return entry.first == kind->as_string(); });
    if (found == kind_names.end()) return platform::fail("unknown event target kind " + std::string(kind->as_string()));
    EventTarget target{found->second, {}};
    // A label given with Any or App is ignored, and the target keeps an empty label.
    if (labelled(target.kind)) {
        const auto* label = object->if_contains("label");
        if (!label || !label->is_string())
            return platform::fail("an event target of kind " + std::string(found->first) + " needs a \"label\" text");
        target.label = label->as_string();
    }
    return target;
}

bool target_reaches(const EventTarget& sent_to, const EventTarget& listens_to) {
    using K = EventTarget::Kind;
    // Once Any and App are handled, both kinds are labelled, so a label mismatch rules the
    // listener out before covers is asked.
    if (sent_to.kind == K::Any || listens_to.kind == K::Any) return true;
    if (sent_to.kind == K::App || listens_to.kind == K::App) return sent_to.kind == listens_to.kind;
    return sent_to.label == listens_to.label && covers(sent_to.kind, listens_to.kind);
}

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

std::uint32_t EventRegistry::add(std::string event, EventTarget target, std::string window, std::string page,
                                 std::uint64_t handler, std::uint64_t document) {
    // Ids start at 1 and grow with each add, whatever the event name.
    const std::uint32_t id = next_id_++;
    listeners_.push_back(
        Listener{id, std::move(event), std::move(target), std::move(window), std::move(page), handler, document});
    return id;
}

bool EventRegistry::remove(std::string_view event, std::uint32_t id) {
    // Both the id and the name must match, so an unlisten with the wrong event name removes
    // nothing.
    return std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; }) > 0;
}

void EventRegistry::remove_window(std::string_view window) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.window == window; });
}

// Returns copies in the order they were added, so callers loop over a snapshot rather than over
// listeners_.
std::vector<Listener> EventRegistry::reached(std::string_view event, const std::optional<EventTarget>& sent_to) const {
    std::vector<Listener> out;
    for (const auto& listener : listeners_)
        if (listener.event == event && (!sent_to || target_reaches(*sent_to, listener.target))) out.push_back(listener);
    return out;
}

} // namespace corvellan::shell
