#pragma once

#include <functional>

namespace corvellan::shell {

// Queues a task on the event loop's queue from any thread (the toolkit's own poster).
using UiPoster = std::function<void(std::move_only_function<void()>)>;

// Marks the calling thread as the one that runs the event loop and installs the loop's poster,
// through which `post_to_ui` queues. The toolkit's loop calls it once, on the main thread, before
// anything else touches the toolkit.
void become_ui_thread(UiPoster poster);

} // namespace corvellan::shell
