/*
 * Checks invoke_handler's dispatch table. A byte-exact name is accepted and answered later, while
 * any other name returns false and leaves the call untouched, for the caller to answer with
 * command_not_found. Dispatch also returns before the command runs. Calls made after the TaskSet
 * has ended are still accepted but are answered with a refusal, and a responder keeps only its
 * first answer. check_ffmpeg serves as the command because its work is only file-system queries,
 * and both variables point at the scratch folder, so it finds nothing.
 */
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"

#include "call_probe.hpp"
#include "recording_app_handle.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace corvellan::lib {
namespace {

using namespace std::chrono_literals;
using testing::make_call;

// Dispatch through the real table with a command whose work is only file-system queries; the search
// path and roaming folder point into a scratch folder so that it finds nothing anywhere else.
class Dispatch : public ::testing::Test {
protected:
    // set chains, so both variables are set in one statement; both point at the empty scratch
    // folder.
    Dispatch() { env_.set("PATH", scratch_.path().string()).set("XDG_CONFIG_HOME", scratch_.path().string()); }

    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
    CommandEnvironment environment_{std::make_shared<AppState>(), std::make_shared<testing::RecordingAppHandle>(),
                                    std::make_shared<platform::TaskSet>()};
};

TEST_F(Dispatch, AKnownNameIsHandledAndAnswered) {
    auto probe = make_call("check_ffmpeg");
    EXPECT_TRUE(invoke_handler(probe.call, environment_));
    // The scratch folder holds no FFmpeg, so the command answers false rather than failing.
    EXPECT_EQ(probe.wait(), Answer("false"));
}

TEST_F(Dispatch, OtherNamesAreRefusedAndLeftToTheCaller) {
    // Case changes, a leading or trailing space, a letter too few or too many, a hyphen, and a
    // trailing NUL kept by the 13-byte length all differ from check_ffmpeg, so only a byte-exact
    // name is dispatched.
    const std::vector<std::string> names{"Check_ffmpeg",
                                         "CHECK_FFMPEG",
                                         "check_ffmpeg ",
                                         " check_ffmpeg",
                                         "check_ffmpe",
                                         "check_ffmpegs",
                                         "check-ffmpeg",
                                         "Install_ffmpeg",
                                         "uninstall_ffmpe",
                                         "validate_api_keys",
                                         "process_Video",
                                         "",
                                         std::string("check_ffmpeg\0", 13)};
    for (const auto& name : names) {
        auto probe = make_call(name);
        EXPECT_FALSE(invoke_handler(probe.call, environment_)) << ::testing::PrintToString(name);
        // The call is untouched, so the caller can answer it.
        EXPECT_EQ(probe.call.name, name);
        ASSERT_FALSE(probe.call.responder.answered());
        // The test answers as a caller would; the message quotes the name verbatim, so an empty
        // name gives two spaces in a row.
        probe.call.responder.respond(std::unexpected(command_not_found(probe.call.name)));
        EXPECT_EQ(probe.wait(), Answer(std::unexpected("Command " + name + " not found")));
    }
}

TEST(CommandNotFound, KeepsTheNameExactlyAsItCame) {
    EXPECT_EQ(command_not_found("Check_ffmpeg"), "Command Check_ffmpeg not found");
    EXPECT_EQ(command_not_found(""), "Command  not found");
    EXPECT_EQ(command_not_found("é \"x\""), "Command é \"x\" not found");
}

TEST_F(Dispatch, ReturnsBeforeTheCommandHasDoneAnything) {
    const auto ffmpeg = scratch_.write_file("ffmpeg");
    *environment_.state->ffmpeg_path.lock() = ffmpeg;
    auto probe = make_call("check_ffmpeg");

    // While the test holds the state's lock the command cannot get past its first step.
    std::future<bool> dispatched;
    std::future_status status;
    {
        // Holding the lock keeps the command from reading ffmpeg_path; if dispatch ran the command
        // inline, the async call would block and wait_for would give timeout after 60 seconds.
        auto held = environment_.state->ffmpeg_path.lock();
        dispatched = std::async(std::launch::async, [&] { return invoke_handler(probe.call, environment_); });
        status = dispatched.wait_for(60s);
        EXPECT_EQ(probe.answer.wait_for(0s), std::future_status::timeout) << "answered under the test's lock";
    }
    ASSERT_EQ(status, std::future_status::ready) << "dispatch waited for the command's work";
    EXPECT_TRUE(dispatched.get());
    EXPECT_EQ(probe.wait(), Answer("true"));
}

TEST_F(Dispatch, OnceTheTasksHaveEndedACallIsAnsweredWithARefusal) {
    // end returns true with no task running; later calls are still taken, so dispatch returns
    // true, but they are answered with an error.
    ASSERT_TRUE(environment_.tasks->end(1s));
    auto probe = make_call("check_ffmpeg");
    EXPECT_TRUE(invoke_handler(probe.call, environment_));
    EXPECT_EQ(probe.wait(), Answer(std::unexpected(std::string("the application is ending"))));
}

TEST(Responder, AnswersOnlyOnce) {
    auto probe = make_call("check_ffmpeg");
    probe.call.responder.respond("true");
    EXPECT_TRUE(probe.call.responder.answered());
    // The second respond is ignored rather than replacing the first answer.
    probe.call.responder.respond("false");
    EXPECT_EQ(probe.wait(), Answer("true"));
}

} // namespace
} // namespace corvellan::lib
