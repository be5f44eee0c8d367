#include "shell/gtk/desktop.hpp"

#include "lib/contract/app_state.hpp"
#include "platform/log/log.hpp"
#include "shell/application.hpp"
#include "shell/automation/webdriver_launch.hpp"
#include "shell/context.hpp"
#include "shell/gtk/engine_painting.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/ipc/page_bridge.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace corvellan::shell {
namespace {

// Writes without allocating: the failure may be that memory ran out.
[[noreturn]] void fatal(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(startup_failure_exit_code);
}

} // namespace

void run_desktop(lib::CommandTable commands, DesktopPreparation prepare) {
    // Before the context's thread starts: the choice lands in the environment.
    choose_engine_painting();
    auto context = generate_context_on_thread();
    if (!context) fatal(context.error().message);
    if (!*context) {
        log::error(log::target::lib, "{}", context->error().describe());
        fatal("the generated context failed during its creation");
    }

    ApplicationBuilder builder;
    if (auto prepared = prepare(**context, builder); !prepared) {
        log::error(log::target::lib, "{}", prepared.error().describe());
        fatal("the shell services could not be registered");
    }
    builder.manage(std::make_shared<lib::AppState>());
    builder.invoke_handler(std::move(commands));
    builder.setup(&install_page_bridge);
    builder.automation(started_by_webdriver());
    run_event_loop(std::move(builder), std::move(**context));
}

} // namespace corvellan::shell
