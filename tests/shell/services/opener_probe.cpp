// The opener service's GIO side on a GLib main loop: runs the calls given on the command line one
// after the other and writes each answer to standard error:
//   opener_probe open_url https://example.org reveal_item_in_dir /some/path ...
// "answer <command> ok <json>" or "answer <command> error <text>". Ends when every call is answered.
#include "shell/acl/grant.hpp"
#include "shell/gtk/glib_poster.hpp"
#include "shell/gtk/services/opener_gio.hpp"
#include "shell/services/opener/opener_calls.hpp"
#include "shell/ui_thread.hpp"
#include "shell/ui_thread_owner.hpp"

#include <glib.h>

#include <cstdio>
#include <deque>
#include <string>

namespace corvellan::shell {
namespace {

struct Probe {
    GMainLoop* loop = nullptr;
    std::deque<std::string> steps;
    std::optional<opener::OpenerCalls> calls;
};

void next_call(Probe& probe) {
    if (probe.steps.size() < 2) return g_main_loop_quit(probe.loop);
    std::string command = probe.steps.front();
    probe.steps.pop_front();
    const std::string key = command == "open_url" ? "url" : "path";
    boost::json::object arguments{{key, probe.steps.front()}};
    probe.steps.pop_front();
    lib::Call call{command, std::move(arguments), lib::Responder([&probe, command](lib::Answer answer) {
                       std::fprintf(stderr, "answer %s %s\n", command.c_str(),
                                    (answer ? "ok " + *answer : "error " + answer.error()).c_str());
                       std::fflush(stderr);
                       post_to_ui([&probe] { next_call(probe); });
                   })};
    probe.calls->invoke(command, std::move(call));
}

int run(int argc, char** argv) {
    become_ui_thread(&shell::post_to_glib_loop);
    auto grant = built_in_grant();
    if (!grant) return std::fprintf(stderr, "%s\n", grant.error().describe().c_str()), 2;
    auto addresses = UrlScope::from(grant->scope("opener"));
    auto files = FileScope::from(grant->scope("fs"), system_base_folders("com.corvellan.app"),
                                 std::make_shared<AdmittedPaths>());
    if (!addresses || !files) return std::fprintf(stderr, "the grant's scopes do not resolve\n"), 2;

    Probe probe;
    probe.loop = g_main_loop_new(nullptr, FALSE);
    for (int i = 1; i < argc; ++i) probe.steps.emplace_back(argv[i]);
    probe.calls.emplace(std::move(*addresses), std::make_shared<const FileScope>(std::move(*files)),
                        opener::make_gio_launcher(), &post_to_ui);
    post_to_ui([&probe] { next_call(probe); });
    g_main_loop_run(probe.loop);
    g_main_loop_unref(probe.loop);
    return 0;
}

} // namespace
} // namespace corvellan::shell

int main(int argc, char** argv) { return corvellan::shell::run(argc, argv); }
