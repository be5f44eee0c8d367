/*
 * Turns a drag-and-drop event into the named page event and the JSON payload that the page
 * receives. Enter and drop share one payload builder, over writes only the position, and leave
 * carries the literal null.
 */
#include "shell/events/drag_drop_events.hpp"

#include "platform/json/json_writer.hpp"
#include "platform/os/paths.hpp"

namespace corvellan::shell {
namespace {

// Writes a key into an object the caller has already opened, so it must be called between
// begin_object and end_object.
void write_position(platform::json::Writer& w, const DragDropEvent& event) {
    w.key("position").begin_object().key("x").number(event.x).key("y").number(event.y).end_object();
}

std::string paths_and_position(const DragDropEvent& event) {
    platform::json::Writer w;
    w.begin_object().key("paths").begin_array();
    for (const auto& path : event.paths) w.string(platform::path_to_display_text(path));
    w.end_array();
    write_position(w, event);
    w.end_object();
    return w.take();
}

} // namespace

PageEvent page_event_of(const DragDropEvent& event) {
    switch (event.kind) {
    case DragDropEvent::Kind::Enter:
        return {drag_enter_event, paths_and_position(event)};
    case DragDropEvent::Kind::Drop:
        return {drag_drop_event, paths_and_position(event)};
    case DragDropEvent::Kind::Over: {
        platform::json::Writer w;
        w.begin_object();
        write_position(w, event);
        w.end_object();
        return {drag_over_event, w.take()};
    }
    // Leave breaks out to the return after the switch, which also answers any kind value outside
    // the four.
    case DragDropEvent::Kind::Leave:
        break;
    }
    return {drag_leave_event, "null"};
}

} // namespace corvellan::shell
