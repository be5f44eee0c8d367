#pragma once

#include "platform/error/error.hpp"

#include <functional>

namespace corvellan::platform {

// Starts a task of its own that runs to its end without anyone waiting for it (the command
// tasks). The task must not throw. Fails only when the system cannot start one more thread; the
// task is then dropped without having run.
Result<void> spawn_detached(std::move_only_function<void()> task);

} // namespace corvellan::platform
