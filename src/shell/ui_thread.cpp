#include "shell/ui_thread.hpp"

#include "platform/log/log.hpp"
#include "shell/ui_thread_owner.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace corvellan::shell {
namespace {

std::atomic<std::thread::id> ui_thread_id{};

// The event loop's poster: set once, before any other thread exists, by the toolkit's loop.
std::mutex poster_mutex;
UiPoster poster;

} // namespace

void post_to_ui(std::move_only_function<void()> task) {
    const std::lock_guard lock(poster_mutex);
    // Without a loop a task could never run: it is destroyed, as one queued after the loop's end.
    if (poster) poster(std::move(task));
}

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

void require_ui_thread(std::source_location caller) {
    if (on_ui_thread()) return;
    log::error(log::target::lib, "{} was called off the UI thread", caller.function_name());
    std::abort();
}

void become_ui_thread(UiPoster loop_poster) {
    ui_thread_id.store(std::this_thread::get_id());
    const std::lock_guard lock(poster_mutex);
    poster = std::move(loop_poster);
}

} // namespace corvellan::shell
