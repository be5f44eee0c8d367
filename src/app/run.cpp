#include "app/run.hpp"

#include "config/build_settings.hpp"
#include "config/identity.hpp"
#include "platform/log/log.hpp"

#ifdef CORVELLAN_WITH_SHELL
#include "lib/invoke_handler.hpp"
#include "shell/gtk/desktop.hpp"
#include "shell/gtk/desktop_services.hpp"
#endif

#ifdef CORVELLAN_TEST_HOOKS
#include "app/test_overrides.hpp"
#endif

#include <cstdio>
#include <cstdlib>

namespace corvellan {

void run() {
    log::init_from_env();
    log::info(log::target::lib, "Starting {} v{}", identity::product_name, identity::shown_version);

#ifdef CORVELLAN_WITH_SHELL
    // The outside addresses and keys of this run, read once here and passed down from here on.
    config::BuildSettings settings = config::build_settings();
    shell::ServiceOptions options;
#ifdef CORVELLAN_TEST_HOOKS
    // The one place where a test build reads its outside addresses, keys and trust anchor.
    auto overrides = app::read_test_overrides(std::move(settings));
    settings = std::move(overrides.settings);
    options.trust_anchor = std::move(overrides.trust_anchor);
#endif
    shell::run_desktop(
        &lib::invoke_handler, settings,
        [options = std::move(options)](const shell::AppContext& context, shell::ApplicationBuilder& builder) {
            return shell::register_shell_services(builder, context, options);
        });
#else
    std::fputs("error while running the application: this build has no desktop shell (CORVELLAN_BUILD_SHELL=OFF)\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(101);
#endif
}

} // namespace corvellan
