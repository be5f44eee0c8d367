#include "shell/gtk/services/calling_window.hpp"

#include "shell/application.hpp"

namespace corvellan::shell {

void* calling_window_handle(Application& app) {
    Window* window = app.window("main");
    return window ? window->native().native_handle() : nullptr;
}

} // namespace corvellan::shell
