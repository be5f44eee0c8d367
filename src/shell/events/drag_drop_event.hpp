#pragma once

#include <filesystem>
#include <vector>

namespace corvellan::shell {

// Files dragged over or dropped onto a window, in the web view's coordinates (logical pixels).
struct DragDropEvent {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind = Kind::Enter;
    // Empty for Leave, and for Over where the engine does not know the paths yet.
    std::vector<std::filesystem::path> paths;
    double x = 0;
    double y = 0;
};

} // namespace corvellan::shell
