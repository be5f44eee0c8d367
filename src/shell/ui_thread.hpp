#pragma once

#include <functional>

namespace corvellan::shell {

// Queues a task for the UI thread's event loop; callable from any thread, never runs the task
// inline. Tasks posted from one thread run in the order they were posted. A task queued after the
// loop has ended never runs (it is destroyed with the loop's queue).
void post_to_ui(std::move_only_function<void()> task);

// Whether the calling thread is the UI thread (the one that runs the event loop).
[[nodiscard]] bool on_ui_thread();

} // namespace corvellan::shell
