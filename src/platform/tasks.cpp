/*
 * Runs the task on a new detached thread, which takes ownership of the moved task.
 */
#include "platform/tasks.hpp"

#include <thread>

namespace corvellan::platform {

void spawn_detached(std::move_only_function<void()> task) { std::thread(std::move(task)).detach(); }

} // namespace corvellan::platform
