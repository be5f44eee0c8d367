#pragma once

#include <string_view>

namespace corvellan::shell {

class Application;

// The toolkit's object of the window labelled `window` (the one a service call came from), for
// dialogs modal to it; null when it is gone. UI thread.
[[nodiscard]] void* calling_window_handle(Application& app, std::string_view window);

} // namespace corvellan::shell
