#include "shell/ui_thread.hpp"

#include "shell/ui_thread_owner.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace corvellan::shell {
namespace {

std::atomic<std::thread::id> ui_thread_id{};

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) { delete static_cast<Task*>(data); }

} // namespace

void post_to_ui(std::move_only_function<void()> task) {
    // Idle sources of one priority run in the order they were added; g_idle_add_full is safe from
    // any thread and wakes the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), destroy_task);
}

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void become_ui_thread() { ui_thread_id.store(std::this_thread::get_id()); }

} // namespace corvellan::shell
