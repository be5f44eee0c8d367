#pragma once

namespace corvellan::shell {

class Application;

// The toolkit's object of the window that a service call came from, for dialogs modal to it; null
// when it is gone. Calls do not carry their window yet, and only the window "main" may make them.
[[nodiscard]] void* calling_window_handle(Application& app);

} // namespace corvellan::shell
