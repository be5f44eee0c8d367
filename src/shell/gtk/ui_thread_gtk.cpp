#include "shell/gtk/glib_poster.hpp"

#include <glib.h>

namespace corvellan::shell {
namespace {

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) { delete static_cast<Task*>(data); }

} // namespace

void post_to_glib_loop(std::move_only_function<void()> task) {
    // Idle sources of one priority run in the order they were added; g_idle_add_full is safe from
    // any thread and wakes the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), destroy_task);
}

} // namespace corvellan::shell
