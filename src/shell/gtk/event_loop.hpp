#pragma once

#include "shell/application.hpp"
#include "shell/context.hpp"

namespace corvellan::shell {

// Opens the display, builds the application over GTK, creates the configured windows once the
// event loop runs, and runs it until the last window closes; then ends the process. When building
// fails (no display, a service's initialisation) writes "error while running the application:
// <reason>" to standard error and exits with 101. Call on the main thread.
[[noreturn]] void run_event_loop(ApplicationBuilder builder, AppContext context);

} // namespace corvellan::shell
