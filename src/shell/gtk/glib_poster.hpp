#pragma once

#include <functional>

namespace corvellan::shell {

// Queues a task on the GLib main loop from any thread; tasks posted from one thread run in the
// order they were posted. A task left when the loop ends is destroyed with the loop's queue.
void post_to_glib_loop(std::move_only_function<void()> task);

} // namespace corvellan::shell
