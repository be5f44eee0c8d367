#pragma once

namespace corvellan {

// Start-up: logging, the banner, then the application's assembly and its event loop.
void run();

} // namespace corvellan
