#include "lib/run.hpp"

#include "config/identity.hpp"
#include "platform/log.hpp"

#ifdef CORVELLAN_TEST_HOOKS
#include "lib/test_overrides.hpp"
#endif

#ifdef CORVELLAN_WITH_SHELL
#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/shell_services.hpp"
#include "shell/application.hpp"
#include "shell/automation/webdriver_launch.hpp"
#include "shell/context.hpp"
#include "shell/ipc/page_bridge.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace corvellan {
namespace {

// Writes without allocating: the failure may be that memory ran out.
[[noreturn]] void fatal(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

} // namespace

void run() {
    log::init_from_env();
    log::info(log::target::lib, "Starting {} v{}", identity::product_name, identity::shown_version);

#ifdef CORVELLAN_WITH_SHELL
    lib::ServiceOptions service_options;
#ifdef CORVELLAN_TEST_HOOKS
    // Before the context is built: its updater entry comes from the build settings.
    auto overrides = lib::read_test_overrides(types::build_settings());
    types::replace_build_settings_for_tests(std::move(overrides.settings));
    service_options.trust_anchor = std::move(overrides.trust_anchor);
#endif

    auto context = shell::generate_context_on_thread();
    if (!context) fatal(context.error().message);
    if (!*context) {
        log::error(log::target::lib, "{}", context->error().describe());
        fatal("the generated context failed during its creation");
    }

    shell::ApplicationBuilder builder;
    if (auto registered = lib::register_shell_services(builder, **context, service_options); !registered) {
        log::error(log::target::lib, "{}", registered.error().describe());
        fatal("the shell services could not be registered");
    }
    builder.manage(std::make_shared<lib::AppState>());
    builder.invoke_handler(&lib::invoke_handler);
    builder.setup(&shell::install_page_bridge);
    builder.automation(shell::started_by_webdriver());
    std::move(builder).run(std::move(**context));
#else
    fatal("error while running the application: this build has no desktop shell (CORVELLAN_BUILD_SHELL=OFF)");
#endif
}

} // namespace corvellan
