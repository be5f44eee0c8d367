#pragma once

#include <functional>

namespace corvellan::platform {

// Starts a task of its own that runs to its end without anyone waiting for it (the command
// tasks). The task must not throw.
void spawn_detached(std::move_only_function<void()> task);

} // namespace corvellan::platform
