#pragma once

#include "platform/error/error.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

// Whom an event is for, or whose events a listener wants. `label` names a window or web view for
// the labelled kinds and is empty otherwise.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;
    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// {"kind": "Any"} or {"kind": "Window", "label": "main"} and the like.
platform::Result<EventTarget> parse_event_target(const boost::json::value& value);

// Whether an event sent to `sent_to` reaches a listener that listens to `listens_to`: a listener of
// Any hears everything; a labelled listener hears events sent to its label through any labelled
// kind that covers it (a window or web view of that label, or any of that label); App is heard only
// by App listeners and Any.
[[nodiscard]] bool target_reaches(const EventTarget& sent_to, const EventTarget& listens_to);

// Event names are letters, digits and "-", "/", ":", "_", at least one of them.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

struct Listener {
    std::uint32_t id = 0;
    std::string event;
    EventTarget target;
    // The page that listens: its window and the client instance's own token and callback number.
    std::string window;
    std::string page;
    std::uint64_t handler = 0;
    // The window's document that registered it (the view's stamp): no later document hears it.
    std::uint64_t document = 0;
};

// The page listeners, by id in the order they were added. Used on the UI thread only.
class EventRegistry {
public:
    std::uint32_t add(std::string event, EventTarget target, std::string window, std::string page,
                      std::uint64_t handler, std::uint64_t document);
    // True when a listener with this id listened to this event.
    bool remove(std::string_view event, std::uint32_t id);
    // A window's page has gone (navigated, reloaded, closed): its listeners with it.
    void remove_window(std::string_view window);

    // The listeners that an event reaches: all of them for that name when `sent_to` is empty.
    [[nodiscard]] std::vector<Listener> reached(std::string_view event,
                                                const std::optional<EventTarget>& sent_to) const;
    [[nodiscard]] std::size_t size() const { return listeners_.size(); }

private:
    std::vector<Listener> listeners_;
    std::uint32_t next_id_ = 1;
};

} // namespace corvellan::shell
