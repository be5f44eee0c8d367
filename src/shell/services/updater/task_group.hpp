#pragma once

#include "platform/error/error.hpp"

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace corvellan::shell::updater {

// The service's own tasks, one thread each. Going away, the group asks every task still running to
// stop and joins it, so no task outlives the service that owns what it uses.
class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup();

    // Fails only when the system cannot start one more thread; the work is then dropped unrun.
    platform::Result<void> spawn(std::move_only_function<void(std::stop_token)> work);

private:
    struct Task {
        std::jthread thread;
        std::atomic<bool> done = false;
    };

    std::mutex mutex_;
    std::list<Task> tasks_;
};

} // namespace corvellan::shell::updater
