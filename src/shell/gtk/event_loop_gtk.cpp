#include "shell/gtk/event_loop.hpp"

#include "platform/log/log.hpp"
#include "shell/gtk/glib_poster.hpp"
#include "shell/gtk/gtk_window_system.hpp"
#include "shell/services/process/relaunch.hpp"
#include "shell/ui_thread_owner.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace corvellan::shell {
namespace {

[[noreturn]] void fail_to_run(std::string_view reason) {
    std::fputs(fmt::format("error while running the application: {}\n", reason).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(startup_failure_exit_code);
}

} // namespace

void run_event_loop(ApplicationBuilder builder, AppContext context) {
    become_ui_thread(&post_to_glib_loop);
    // The desktop matches the window to its desktop entry, named after the identifier, by the
    // window's application id (Wayland) or class (X11). GDK takes both from the program name when
    // it starts, the class with a capital first letter, so the class is given once more after.
    g_set_prgname(context.config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) fail_to_run("cannot open display: no display is set");
        fail_to_run(fmt::format("cannot open display: {}", display && *display ? display : wayland));
    }
    gdk_set_program_class(context.config.identifier.c_str());
    g_set_application_name(context.config.product_name.c_str());

    auto app = std::move(builder).build(std::move(context), create_gtk_window_system());
    // The whole chain: "failed to initialise the store service" alone says nothing of why.
    if (!app) fail_to_run(app.error().describe());

    // Being asked to end (by the session or a service manager) closes the windows as the user
    // would, so that the web view's storage is written out.
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal_number,
            +[](gpointer application) -> gboolean {
                static_cast<Application*>(application)->exit(0);
                return G_SOURCE_CONTINUE;
            },
            app->get());
    }
    gtk_main();
    const int exit_code = (*app)->exit_code();
    if (!(*app)->end_tasks()) {
        // A task still runs: destroying what it uses under it would be worse than leaving now. A
        // restart that was asked for still happens, as the exit handlers that start it are skipped.
        std::fflush(stderr);
        process::relaunch_if_requested();
        std::_Exit(exit_code);
    }
    app->reset();
    std::fflush(stderr);
    std::exit(exit_code);
}

} // namespace corvellan::shell
