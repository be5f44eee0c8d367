#pragma once

#include "platform/error/error.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace corvellan::platform {

using TaskBody = std::move_only_function<void(std::stop_token)>;

// Starts a thread that runs `body` with the thread's own stop token. Fails with the system's error
// text when the system cannot start one more thread; `body` is then dropped without having run.
Result<std::jthread> start_thread(TaskBody body);

// Tests: asked before every start; a true answer fails that start as the system would (EAGAIN).
void set_thread_start_failure_for_tests(std::function<bool()> fail);

// The owner of a group of tasks that share one stop source: each runs on a thread of its own and
// is handed the set's stop token. Threads of ended tasks are joined as new ones start; the rest
// are stopped and joined when the set ends or is destroyed.
class TaskSet {
public:
    TaskSet() = default;
    // Stops and joins every task, without a deadline.
    ~TaskSet();
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;

    // Fails with `ending_text` once the set is ending, or with the system's text when no thread
    // can be started.
    Result<void> spawn(TaskBody body);

    // Refuses new tasks, requests a stop and waits up to `deadline` for every task to end. True
    // when all have ended and been joined. False leaves the late ones running: the set must then
    // not be destroyed, and the caller ends the process without waiting for them.
    bool end(std::chrono::milliseconds deadline);

    [[nodiscard]] std::stop_token stop_token() const { return stop_.get_token(); }

    static constexpr std::string_view ending_text = "the application is ending";

private:
    struct Entry {
        std::jthread thread;
        bool done = false;
    };
    void join_ended_locked();

    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool closed_ = false;
    std::list<Entry> entries_;
};

} // namespace corvellan::platform
