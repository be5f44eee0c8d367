/*
 * Starts the program: sets up logging from the environment and logs the product name and version.
 * A build with the shell then hands control to the desktop with the command handler. A build
 * without it writes an error and exits with 101.
 */
#include "lib/run.hpp"

#include "config/identity.hpp"
#include "platform/log/log.hpp"

#ifdef CORVELLAN_WITH_SHELL
#include "lib/invoke_handler.hpp"
#include "shell/gtk/desktop.hpp"
#endif

#include <cstdio>
#include <cstdlib>

namespace corvellan {

void run() {
    log::init_from_env();
    log::info(log::target::lib, "Starting {} v{}", identity::product_name, identity::shown_version);

#ifdef CORVELLAN_WITH_SHELL
    shell::run_desktop(&lib::invoke_handler);
#else
    std::fputs("error while running the application: this build has no desktop shell (CORVELLAN_BUILD_SHELL=OFF)\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(101);
#endif
}

} // namespace corvellan
