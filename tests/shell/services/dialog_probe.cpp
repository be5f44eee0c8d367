// A real GTK window whose dialog service answers the calls given on the command line, one after
// the other, and writes each answer to standard error:
//   dialog_probe open '{"options":{...}}' is-admitted /some/path gtk-filter clip.MP4 ...
// "answer <command> ok <json>" or "answer <command> error <text>"; "admitted <path> yes|no";
// "filter <name> <file> yes|no" (the type list's first entry of the last open call, as GTK
// applies it). Ends when every step is done.
#include "shell/acl/path_resolution.hpp"
#include "shell/gtk/glib_poster.hpp"
#include "shell/gtk/services/dialog_gtk.hpp"
#include "shell/services/dialog/dialog_calls.hpp"
#include "shell/ui_thread.hpp"
#include "shell/ui_thread_owner.hpp"

#include <boost/json/parse.hpp>
#include <gtk/gtk.h>

#include <cstdio>
#include <deque>
#include <string>

namespace corvellan::shell {
namespace {

struct Probe {
    std::deque<std::string> steps;
    std::shared_ptr<AdmittedPaths> admitted = std::make_shared<AdmittedPaths>();
    std::optional<dialog::DialogCalls> calls;
    std::vector<dialog::FileFilter> last_filters;
};

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void next_step(Probe& probe) {
    if (probe.steps.size() < 2) return gtk_main_quit();
    const std::string step = probe.steps.front();
    probe.steps.pop_front();
    const std::string argument = probe.steps.front();
    probe.steps.pop_front();

    if (step == "is-admitted") {
        auto resolved = resolve_path(argument);
        say("admitted " + argument + " " + (resolved && probe.admitted->contains(*resolved) ? "yes" : "no"));
        return post_to_ui([&probe] { next_step(probe); });
    }
    if (step == "gtk-filter") {
        GtkFileFilter* filter = dialog::gtk_file_filter_for(probe.last_filters.at(0));
        g_object_ref_sink(filter);
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = argument.c_str();
        say("filter " + probe.last_filters.at(0).name + " " + argument + " " +
            (gtk_file_filter_filter(filter, &info) ? "yes" : "no"));
        g_object_unref(filter);
        return post_to_ui([&probe] { next_step(probe); });
    }

    auto arguments = boost::json::parse(argument).as_object();
    if (step == "open" || step == "save") {
        if (const auto* options = arguments.if_contains("options");
            options && options->as_object().contains("filters")) {
            probe.last_filters.clear();
            for (const auto& item : options->as_object().at("filters").as_array()) {
                dialog::FileFilter filter{std::string(item.at("name").as_string()), {}};
                for (const auto& extension : item.at("extensions").as_array())
                    filter.extensions.emplace_back(extension.as_string());
                probe.last_filters.push_back(std::move(filter));
            }
        }
    }
    lib::Call call{step, std::move(arguments), lib::Responder([&probe, step](lib::Answer answer) {
                       say("answer " + step + (answer ? " ok " + *answer : " error " + answer.error()));
                       post_to_ui([&probe] { next_step(probe); });
                   })};
    probe.calls->invoke(step, std::move(call), "main");
}

} // namespace
} // namespace corvellan::shell

int main(int argc, char** argv) {
    using namespace corvellan::shell;
    become_ui_thread(&post_to_glib_loop);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Corvellan");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    gtk_widget_show_all(window);

    Probe probe;
    for (int i = 1; i < argc; ++i) probe.steps.emplace_back(argv[i]);
    probe.calls.emplace(dialog::make_gtk_presenter([window](std::string_view label) {
                            // The calls come from "main": a dialog of any other window would have no owner.
                            return label == "main" ? GTK_WINDOW(window) : nullptr;
                        }),
                        probe.admitted, &post_to_ui);
    post_to_ui([&probe] { next_step(probe); });
    gtk_main();
    say("done");
    return 0;
}
