#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvellan::shell {

// The threads on which a service does its blocking work (files, D-Bus), so that the UI thread
// that hands it a call never waits. With one thread the jobs run in the order they were posted:
// a `set` that the page did not wait for still lands before the `save` that follows it. Going
// away, it runs the jobs already posted and joins its threads.
class WorkerTasks {
public:
    explicit WorkerTasks(std::size_t threads);
    ~WorkerTasks();
    WorkerTasks(const WorkerTasks&) = delete;
    WorkerTasks& operator=(const WorkerTasks&) = delete;

    // Any thread. The job must not throw.
    void post(std::move_only_function<void()> job);

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool ending_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace corvellan::shell
