/*
 * Turns a window label into that window's native handle through the application, or null when no
 * window has that label.
 */
#include "shell/gtk/services/calling_window.hpp"

#include "shell/application.hpp"

namespace corvellan::shell {

void* calling_window_handle(Application& app, std::string_view window) {
    Window* found = app.window(window);
    return found ? found->native().native_handle() : nullptr;
}

} // namespace corvellan::shell
