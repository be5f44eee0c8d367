#include "lib/run.hpp"

#include "config/identity.hpp"
#include "platform/log/log.hpp"

#ifdef CORVELLAN_WITH_SHELL
#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "shell/application.hpp"
#include "shell/automation/webdriver_launch.hpp"
#include "shell/context.hpp"
#include "shell/ipc/page_bridge.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace corvellan {
namespace {

[[noreturn]] void fatal(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

} // namespace

void run() {
    log::init_from_env();
    log::info(log::target::lib, "Starting {} v{}", identity::product_name, identity::shown_version);

#ifdef CORVELLAN_WITH_SHELL
    shell::ApplicationBuilder builder;
    // The six services register here, in this order: updater, process, opener, dialog, fs, store.
    builder.manage(std::make_shared<lib::AppState>());
    builder.invoke_handler(&lib::invoke_handler);
    builder.setup(&shell::install_page_bridge);
    builder.automation(shell::started_by_webdriver());

    auto context = shell::generate_context_on_thread();
    if (!context) fatal(context.error().message);
    if (!*context) {
        log::error(log::target::lib, "{}", context->error().describe());
        fatal("the generated context failed during its creation");
    }
    std::move(builder).run(std::move(**context));
#else
    fatal("error while running the application: this build has no desktop shell (CORVELLAN_BUILD_SHELL=OFF)");
#endif
}

} // namespace corvellan
