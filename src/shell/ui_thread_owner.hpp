#pragma once

namespace corvellan::shell {

// Marks the calling thread as the one that runs the event loop; the application builder calls it
// once, on the main thread, before anything else touches the toolkit.
void become_ui_thread();

} // namespace corvellan::shell
