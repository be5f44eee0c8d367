// Counts its starts: appends "<pid> <argv0> <arguments...>" (one line, arguments between "|") to
// the file named by its first argument. On its first start it runs an application whose only
// service is the process service, and calls `restart` once the event loop runs; on any later start
// it only records itself.
#include "shell/application.hpp"
#include "shell/gtk/glib_poster.hpp"
#include "shell/gtk/gtk_window_system.hpp"
#include "shell/gtk/services/process_service.hpp"
#include "shell/ui_thread.hpp"
#include "shell/ui_thread_owner.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    using namespace corvellan;
    if (argc < 2) return 2;
    std::size_t starts = 0;
    {
        std::ifstream in(argv[1]);
        for (std::string line; std::getline(in, line);) ++starts;
    }
    {
        std::ofstream out(argv[1], std::ios::app);
        out << ::getpid();
        for (int i = 0; i < argc; ++i) out << '|' << argv[i];
        out << '\n';
    }
    if (starts > 0) return 0;

    shell::become_ui_thread(&shell::post_to_glib_loop);
    if (!gtk_init_check(&argc, &argv)) return 3;
    std::vector<std::unique_ptr<shell::Service>> services;
    services.push_back(shell::make_process_service());
    auto app = std::make_unique<shell::Application>(shell::AppContext{}, std::make_shared<lib::AppState>(),
                                                    shell::CommandTable{}, std::move(services), false,
                                                    shell::create_gtk_window_system());
    shell::Service* process = app->find_service("process");
    if (auto ready = process->initialize(*app); !ready) return 4;

    shell::post_to_ui([process] {
        lib::Call call{"restart", boost::json::object{}, lib::Responder([](lib::Answer answer) {
                           std::fprintf(stderr, "answer restart %s\n",
                                        answer ? answer->c_str() : answer.error().c_str());
                       })};
        process->invoke("restart", shell::ServiceCall{std::move(call), "main", "probe-page"});
    });
    gtk_main();
    app.reset();
    std::fprintf(stderr, "loop ended\n");
    std::exit(0);
}
