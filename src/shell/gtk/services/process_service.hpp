#pragma once

#include "shell/application.hpp"

#include <functional>
#include <memory>

namespace corvellan::shell {

// Ends the program the orderly way. Runs on the UI thread.
using QuitRequest = std::function<void(Application&)>;

// The process service: `restart` answers, asks the application to quit and, once the program has
// ended, starts the same executable again with the same arguments. `quit` is how the program is
// ended; by default the event loop is left (`Application::exit(0)`). The launch command is taken
// when the service is made, at start.
std::unique_ptr<Service> make_process_service(QuitRequest quit = {});

} // namespace corvellan::shell
