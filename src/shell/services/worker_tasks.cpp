#include "shell/services/worker_tasks.hpp"

namespace corvellan::shell {

WorkerTasks::WorkerTasks(std::size_t threads) {
    threads_.reserve(threads);
    running_ = threads;
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

WorkerTasks::~WorkerTasks() { end_by(std::nullopt); }

bool WorkerTasks::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

bool WorkerTasks::end(std::chrono::steady_clock::time_point deadline) { return end_by(deadline); }

bool WorkerTasks::end_by(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    ending_ = true;
    wake_.notify_all();
    const auto all_left = [this] { return running_ == 0; };
    if (!deadline)
        ended_.wait(lock, all_left);
    else if (!ended_.wait_until(lock, *deadline, all_left))
        return false;
    lock.unlock();
    // Every thread has left `serve`: the joins do not wait.
    threads_.clear();
    return true;
}

void WorkerTasks::serve() {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                // Told while the lock is held, so that `end` cannot miss it and leave before this
                // thread is done with the members.
                if (--running_ == 0) ended_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace corvellan::shell
