#pragma once

#include "shell/events/drag_drop_event.hpp"

#include <string>
#include <string_view>

namespace corvellan::shell {

// The window events by which the page learns of files dragged onto the window (the page's client
// names them too; see web/src/ipc/README.md).
inline constexpr std::string_view drag_enter_event = "corvellan://drag-enter";
inline constexpr std::string_view drag_over_event = "corvellan://drag-over";
inline constexpr std::string_view drag_drop_event = "corvellan://drag-drop";
inline constexpr std::string_view drag_leave_event = "corvellan://drag-leave";

struct PageEvent {
    std::string_view name;
    std::string payload_json;
};

// Enter and drop carry {"paths": [...], "position": {"x": .., "y": ..}}, over only the position,
// leave null. Paths are given as text, lossily where they are not UTF-8; positions in the view's
// logical pixels, as the page's own coordinates.
PageEvent page_event_of(const DragDropEvent& event);

} // namespace corvellan::shell
