// The program's end: the command tasks and every service's threads and tasks go under one
// deadline, and a late one is logged and makes the end say so, so that the process leaves without
// waiting for it.
#include "platform/log/log.hpp"
#include "shell/application.hpp"
#include "target_log.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace corvellan::shell {
namespace {

using Clock = std::chrono::steady_clock;

// Reports when it is asked to end, and whether its threads ended in time.
class EndingService final : public Service {
public:
    EndingService(std::string name, bool ends_in_time, std::optional<Clock::time_point>& asked)
        : name_(std::move(name)), ends_in_time_(ends_in_time), asked_(asked) {}
    [[nodiscard]] std::string_view name() const override { return name_; }
    platform::Result<void> initialize(Application&) override { return {}; }
    void invoke(std::string_view, ServiceCall call) override { call.call.responder.respond(std::string("null")); }
    bool end(Clock::time_point deadline) override {
        asked_ = deadline;
        return ends_in_time_;
    }

private:
    std::string name_;
    bool ends_in_time_;
    std::optional<Clock::time_point>& asked_;
};

struct Ending {
    std::optional<Clock::time_point> store;
    std::optional<Clock::time_point> updater;
};

std::unique_ptr<Application> application(Ending& ending, bool updater_in_time) {
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<EndingService>("store", true, ending.store));
    services.push_back(std::make_unique<EndingService>("updater", updater_in_time, ending.updater));
    return std::make_unique<Application>(AppContext{}, std::make_shared<lib::AppState>(), nullptr, std::move(services),
                                         false, nullptr);
}

TEST(ApplicationEnd, EveryServiceEndsUnderTheCommandTasksDeadline) {
    Ending ending;
    auto app = application(ending, true);
    // A command task that ends when it is asked to.
    ASSERT_TRUE(app->command_environment().tasks->spawn([](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    const auto before = Clock::now();
    EXPECT_TRUE(app->end_tasks());
    ASSERT_TRUE(ending.store && ending.updater);
    EXPECT_EQ(*ending.store, *ending.updater);
    EXPECT_GE(*ending.store, before + task_end_deadline);
    EXPECT_LE(*ending.store, Clock::now() + task_end_deadline);
}

TEST(ApplicationEnd, AServiceWhoseTasksOutliveTheDeadlineIsLoggedAndTheEndSaysSo) {
    testing::TargetLog log(log::target::lib);
    Ending ending;
    auto app = application(ending, false);
    EXPECT_FALSE(app->end_tasks());
    EXPECT_TRUE(ending.store.has_value());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"updater service tasks still running after 5 s"});
    // The process would now leave without destroying what the late tasks use; the test's stand-in
    // has nothing running.
}

} // namespace
} // namespace corvellan::shell
