// The services' worker threads: every call answered once, a throwing handler included, and the
// program's end waiting for them only until its deadline.
#include "call_probe.hpp"
#include "platform/log/log.hpp"
#include "shell/services/worker_service.hpp"
#include "target_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

namespace corvellan::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WorkerTasks, EndRunsTheJobsAlreadyPostedThenRefusesNewOnes) {
    std::atomic<int> ran = 0;
    WorkerTasks tasks(1);
    ASSERT_TRUE(tasks.post([&] {
        std::this_thread::sleep_for(50ms);
        ++ran;
    }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tasks.post([&] { ++ran; }));
    EXPECT_TRUE(tasks.end(Clock::now() + 60s));
    EXPECT_EQ(ran, 4);
    EXPECT_FALSE(tasks.post([&] { ++ran; }));
    EXPECT_EQ(ran, 4);
}

// A job blocked for good (on a pipe, a storage that never answers) must not hold the program's end.
TEST(WorkerTasks, EndGivesUpOnABlockedJobAtItsDeadline) {
    std::latch release(1);
    std::promise<void> started;
    WorkerTasks tasks(2);
    ASSERT_TRUE(tasks.post([&] {
        started.set_value();
        release.wait();
    }));
    started.get_future().wait();
    const auto before = Clock::now();
    EXPECT_FALSE(tasks.end(before + 200ms));
    EXPECT_GE(Clock::now() - before, 200ms);
    // Well under the time a blocked join would take, which is forever.
    EXPECT_LT(Clock::now() - before, 30s);

    // Once the job goes on, the tasks end and may go away.
    release.count_down();
    EXPECT_TRUE(tasks.end(Clock::now() + 60s));
}

class ScriptedCalls final : public CallHandler {
public:
    lib::Answer answer(std::string_view command, const lib::Call&) override {
        if (command == "throw") throw std::runtime_error("boom");
        if (command == "wait") release_.wait();
        return std::string("\"") + std::string(command) + "\"";
    }
    std::latch release_{1};
};

TEST(WorkerService, AHandlerThatThrowsIsAnsweredAndTheWorkerGoesOn) {
    testing::TargetLog log(log::target::lib);
    auto handler = std::make_unique<ScriptedCalls>();
    WorkerService service("scripted", 1, std::move(handler));
    auto thrown = testing::make_call("throw");
    service.invoke("throw", ServiceCall{std::move(thrown.call), "main", "test-page"});
    EXPECT_EQ(thrown.wait(), lib::Answer(std::unexpected("the scripted service failed: boom")));
    auto next = testing::make_call("next");
    service.invoke("next", ServiceCall{std::move(next.call), "main", "test-page"});
    EXPECT_EQ(next.wait(), lib::Answer("\"next\""));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"the scripted service failed on throw: boom"});
}

TEST(WorkerService, ACallAfterTheEndIsAnsweredAndABlockedOneDoesNotHoldTheEnd) {
    auto handler = std::make_unique<ScriptedCalls>();
    auto& calls = *handler;
    WorkerService service("scripted", 1, std::move(handler));
    auto blocked = testing::make_call("wait");
    service.invoke("wait", ServiceCall{std::move(blocked.call), "main", "test-page"});
    auto queued = testing::make_call("queued");
    service.invoke("queued", ServiceCall{std::move(queued.call), "main", "test-page"});

    EXPECT_FALSE(service.end(Clock::now() + 100ms));
    auto late = testing::make_call("late");
    service.invoke("late", ServiceCall{std::move(late.call), "main", "test-page"});
    EXPECT_EQ(late.wait(), lib::Answer(std::unexpected("the application is ending")));

    calls.release_.count_down();
    EXPECT_EQ(blocked.wait(), lib::Answer("\"wait\""));
    EXPECT_EQ(queued.wait(), lib::Answer("\"queued\""));
    EXPECT_TRUE(service.end(Clock::now() + 60s));
}

} // namespace
} // namespace corvellan::shell
