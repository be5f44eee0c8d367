#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvellan::shell {

// The threads on which a service does its blocking work (files, D-Bus), so that the UI thread
// that hands it a call never waits. With one thread the jobs run in the order they were posted:
// a `set` that the page did not wait for still lands before the `save` that follows it.
class WorkerTasks {
public:
    explicit WorkerTasks(std::size_t threads);
    // Ends as `end` does, without a deadline.
    ~WorkerTasks();
    WorkerTasks(const WorkerTasks&) = delete;
    WorkerTasks& operator=(const WorkerTasks&) = delete;

    // Any thread. The job must not throw. False once the tasks are ending: the job is dropped
    // without having run.
    bool post(std::move_only_function<void()> job);

    // Any thread. Refuses new jobs, lets the threads run the jobs already posted and waits for
    // them until `deadline`. True when all have ended and been joined. False leaves the late ones
    // running (a job that blocks, on a pipe or a storage that never answers): the tasks must then
    // not be destroyed, and the caller ends the process without waiting for them.
    bool end(std::chrono::steady_clock::time_point deadline);

private:
    bool end_by(std::optional<std::chrono::steady_clock::time_point> deadline);
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool ending_ = false;
    std::size_t running_ = 0;
    std::vector<std::jthread> threads_;
};

} // namespace corvellan::shell
