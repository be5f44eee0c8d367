/*
 * Runs each piece of work on its own jthread, kept in a list under mutex_.
 */
#include "shell/services/updater/task_group.hpp"

#include <system_error>

namespace corvellan::shell::updater {

TaskGroup::~TaskGroup() {
    std::list<Task> remaining;
    {
        std::lock_guard lock(mutex_);
        remaining.swap(tasks_);
    }
    // The list was taken under the lock, so the threads are joined after mutex_ is released.
    for (auto& task : remaining) task.thread.request_stop();
    // Each jthread joins as the list goes.
}

platform::Result<void> TaskGroup::spawn(std::move_only_function<void(std::stop_token)> work) {
    // Declared before the lock, so finished tasks are joined after the lock is released.
    std::list<Task> finished;
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        auto next = std::next(it);
        if (it->done.load()) finished.splice(finished.end(), tasks_, it);
        it = next;
    }
    Task& task = tasks_.emplace_back();
    try {
        // The list element's address stays valid while other elements come and go. done is set
        // only after the work returns.
        task.thread = std::jthread([&task, work = std::move(work)](std::stop_token stop) mutable {
            work(stop);
            task.done.store(true);
        });
    } catch (const std::system_error& error) {
        // The empty entry is dropped when the thread cannot start.
        tasks_.pop_back();
        return platform::fail(platform::Error::from_system(error.code()).add_context("cannot start a task"));
    }
    return {};
}

} // namespace corvellan::shell::updater
