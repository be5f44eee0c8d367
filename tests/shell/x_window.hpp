#pragma once

#include <string>

namespace corvellan::shell::testing {

// Asks a window to close as a window manager does when the user clicks its close button
// (WM_DELETE_WINDOW). Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
bool request_close(const std::string& display_name, unsigned long window);

} // namespace corvellan::shell::testing
