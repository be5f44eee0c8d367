/*
 * Checks require_ui_thread. It passes on the thread that called become_ui_thread, and it ends the
 * process with a message on any other thread or before any thread became the UI thread.
 */
#include "shell/ui_thread.hpp"
#include "shell/ui_thread_owner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace corvellan::shell {
namespace {

// Each case runs in a child of its own: which thread is the UI thread is process-wide.
class RequireUiThread : public ::testing::Test {
protected:
    // The threadsafe style runs each death statement in a freshly started copy of the test binary,
    // so no earlier case's UI thread carries over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RequireUiThread, PassesOnTheThreadThatRunsTheLoop) {
    EXPECT_EXIT(
        {
            become_ui_thread([](std::move_only_function<void()>) {});
            require_ui_thread();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RequireUiThread, StopsTheProgramNamingTheCallerOnAnyOtherThread) {
    EXPECT_DEATH(
        {
            become_ui_thread([](std::move_only_function<void()>) {});
            std::thread([] { require_ui_thread(); }).join();
        },
        "RequireUiThread.*called off the UI thread");
}

TEST_F(RequireUiThread, StopsTheProgramBeforeAnyLoopRuns) {
    EXPECT_DEATH(require_ui_thread(), "called off the UI thread");
}

} // namespace
} // namespace corvellan::shell
