#pragma once

#include "shell/ipc/service.hpp"
#include "shell/services/worker_tasks.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvellan::shell {

// What a service does with one call; runs on one of the service's worker threads.
class CallHandler {
public:
    virtual ~CallHandler() = default;
    virtual lib::Answer answer(std::string_view command, const lib::Call& call) = 0;
};

// A service whose calls may block (files, D-Bus): each is answered, exactly once, from a worker
// thread of its own, never from the UI thread that hands it over. A handler that throws is
// answered with a failure and logged; the worker goes on.
class WorkerService final : public Service {
public:
    WorkerService(std::string name, std::size_t threads, std::unique_ptr<CallHandler> handler)
        : name_(std::move(name)), handler_(std::move(handler)), workers_(threads) {}

    [[nodiscard]] std::string_view name() const override { return name_; }
    platform::Result<void> initialize(Application&) override { return {}; }
    void invoke(std::string_view command, ServiceCall call) override;
    bool end(std::chrono::steady_clock::time_point deadline) override { return workers_.end(deadline); }

private:
    std::string name_;
    std::unique_ptr<CallHandler> handler_;
    // Last, so that its threads end before the handler they use.
    WorkerTasks workers_;
};

} // namespace corvellan::shell
