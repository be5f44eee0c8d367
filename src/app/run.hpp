#pragma once

namespace corvellan {

// Start-up: logging, the banner, then the application's assembly and its event loop. Never
// returns: the process ends inside the event loop, or with exit code 101 when start-up fails.
[[noreturn]] void run();

} // namespace corvellan
