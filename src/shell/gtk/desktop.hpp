#pragma once

#include "lib/contract/command.hpp"

namespace corvellan::shell {

// Starts the desktop program over the back end's command table: the services, the managed state,
// the command channel and the event service, the generated context, then the event loop until the
// last window closes. Never returns; every failed start exits with 101. Call on the main thread.
[[noreturn]] void run_desktop(lib::CommandTable commands);

} // namespace corvellan::shell
