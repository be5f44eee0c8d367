/*
 * Starts threads and keeps them in a TaskSet whose tasks share one stop source. spawn records an
 * entry before starting its thread. Each task marks its entry done under the set's mutex as its
 * last step. spawn and end join and drop the done entries, and the destructor requests a stop and
 * joins the rest. A test hook can fail thread starts the way the system would.
 */
#include "platform/threads/tasks.hpp"

#include <cerrno>
#include <system_error>

namespace corvellan::platform {
namespace {

std::mutex test_hook_mutex;
std::function<bool()> test_start_failure;

bool start_should_fail_for_tests() {
    std::lock_guard lock(test_hook_mutex);
    return test_start_failure && test_start_failure();
}

} // namespace

Result<std::jthread> start_thread(TaskBody body) {
    try {
        if (start_should_fail_for_tests()) throw std::system_error(EAGAIN, std::generic_category());
        return std::jthread(std::move(body));
    } catch (const std::system_error& e) {
        return fail(Error::from_system(e.code()));
    }
}

void set_thread_start_failure_for_tests(std::function<bool()> fail) {
    std::lock_guard lock(test_hook_mutex);
    test_start_failure = std::move(fail);
}

TaskSet::~TaskSet() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    stop_.request_stop();
    // Each jthread joins as its entry goes.
    std::list<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        entries.swap(entries_);
    }
}

Result<void> TaskSet::spawn(TaskBody body) {
    // The lock is held until the thread is stored in its entry. A task that ends at once therefore
    // waits on mutex_ and cannot be marked done, then joined and erased, before entry->thread is
    // set.
    std::lock_guard lock(mutex_);
    if (closed_) return fail(std::string(ending_text));
    join_ended_locked();
    auto entry = entries_.emplace(entries_.end());
    auto thread =
        start_thread([this, entry, token = stop_.get_token(), body = std::move(body)](std::stop_token) mutable {
            body(token);
            // Dropped before the set hears of the end, so that nothing of the task outlives `end`.
            body = nullptr;
            std::lock_guard lock(mutex_);
            entry->done = true;
            ended_.notify_all();
        });
    if (!thread) {
        entries_.erase(entry);
        return fail(std::move(thread.error()).add_context("Failed to start a task"));
    }
    entry->thread = std::move(*thread);
    return {};
}

bool TaskSet::end(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // request_stop runs registered stop callbacks on the calling thread, so it is issued with the
    // mutex released.
    lock.unlock();
    stop_.request_stop();
    lock.lock();
    const bool all_ended = ended_.wait_for(lock, deadline, [this] {
        for (const auto& entry : entries_)
            if (!entry.done) return false;
        return true;
    });
    join_ended_locked();
    return all_ended;
}

void TaskSet::join_ended_locked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        // A done entry set its flag as its last locked step, so joining it here does not wait on
        // the mutex this call holds.
        if (it->thread.joinable()) it->thread.join();
        it = entries_.erase(it);
    }
}

} // namespace corvellan::platform
