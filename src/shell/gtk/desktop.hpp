#pragma once

#include "config/build_settings.hpp"
#include "lib/contract/command.hpp"
#include "platform/error/error.hpp"
#include "shell/application.hpp"
#include "shell/context.hpp"

#include <functional>

namespace corvellan::shell {

// Starts the desktop program over the back end's command table: the services, the managed state,
// the command channel and the event service, the generated context, then the event loop until the
// last window closes. Never returns; every failed start exits with 101. Call on the main thread.
// `settings` are the outside addresses and keys of this run, which the context carries to the
// commands and the updater. `prepare` runs once the context exists, before anything else is
// built: it registers the services.
using DesktopPreparation = std::move_only_function<platform::Result<void>(const AppContext&, ApplicationBuilder&)>;
[[noreturn]] void run_desktop(lib::CommandTable commands, const config::BuildSettings& settings,
                              DesktopPreparation prepare);

} // namespace corvellan::shell
