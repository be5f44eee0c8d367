#pragma once

#include <functional>
#include <source_location>

namespace corvellan::shell {

// Queues a task for the UI thread's event loop; callable from any thread, never runs the task
// inline. Tasks posted from one thread run in the order they were posted. A task queued after the
// loop has ended never runs (it is destroyed with the loop's queue).
void post_to_ui(std::move_only_function<void()> task);

// Whether the calling thread is the UI thread (the one that runs the event loop).
[[nodiscard]] bool on_ui_thread();

// Ends the process with a log line naming the caller when it is not on the UI thread. In every
// build: toolkit objects and the application's window list touched from another thread corrupt
// memory without a sign, so a release build stops at the fault as a test build does.
void require_ui_thread(std::source_location caller = std::source_location::current());

} // namespace corvellan::shell
