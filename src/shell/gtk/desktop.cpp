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

// A failed start: what lies beneath the failed step goes to the log, the step itself to standard
// error.
[[noreturn]] void fatal(const platform::Error& error) {
    if (error.chain().size() > 1) log::error(log::target::lib, "{}", error.describe_causes());
    fatal(std::string_view(error.outermost()));
}

} // namespace

void run_desktop(lib::CommandTable commands, const config::BuildSettings& settings, DesktopPreparation prepare) {
    // Before the context's thread starts: the choice lands in the environment.
    choose_engine_painting();
    auto context = generate_context_on_thread(settings);
    if (!context) fatal(context.error());

    ApplicationBuilder builder;
    if (auto prepared = prepare(*context, builder); !prepared)
        fatal(std::move(prepared.error()).add_context("the shell services could not be registered"));
    builder.manage(std::make_shared<lib::AppState>());
    builder.invoke_handler(std::move(commands));
    builder.setup(&install_page_bridge);
    builder.automation(started_by_webdriver());
    run_event_loop(std::move(builder), std::move(*context));
}

} // namespace corvellan::shell
