/*
 * Runs /bin/sh through run_child_process with scripts that write what they observe into a file in
 * a fresh temporary folder, which the fixture then reads back. A child ended by a signal is
 * answered as 128 plus the signal number. The tests check that arguments arrive unsplit, and that
 * the environment and working folder are inherited. They also check that no descriptor above 2 and
 * no ignored SIGPIPE reaches the child, and that start failures carry the system's text. Finally,
 * a stop token must end the child and reap it, whether or not the child takes SIGTERM.
 */
#include "platform/os/child_process.hpp"

#include "platform/os/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace corvellan::platform {
namespace {

const std::filesystem::path shell = "/bin/sh";

class ChildProcess : public ::testing::Test {
protected:
    // An assert failing here skips the test body, so folder_ is always set whenever a body uses
    // it.
    void SetUp() override {
        auto created = TemporaryFolder::create("corvellan-child-");
        ASSERT_TRUE(created) << created.error().describe();
        folder_.emplace(std::move(*created));
    }
    // Gives the file's bytes, or an empty string while the file does not exist yet; the stopper
    // thread polls on that empty result.
    std::string read(const char* name) const {
        std::ifstream in(folder_->path() / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::optional<TemporaryFolder> folder_;
};

struct ExitCase {
    const char* name;
    const char* script;
    int code;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, AreAnsweredAsTheChildEnded) {
    EXPECT_EQ(run_child_process(shell, {"-c", GetParam().script}), GetParam().code);
}

// The Terminated case has the shell kill itself, so the expected code follows the same
// 128-plus-signal form as the stopped children.
INSTANTIATE_TEST_SUITE_P(Table, ExitCodes,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0}, ExitCase{"Three", "exit 3", 3},
                                           ExitCase{"Max", "exit 255", 255},
                                           ExitCase{"Terminated", "kill -TERM $$", 128 + SIGTERM}));

TEST_F(ChildProcess, EachArgumentArrivesWholeWithoutAShell) {
    const auto out = folder_->path() / "args.txt";
    // With -c, the first argument after the script becomes $0, here the output path, and the rest
    // become $@. If any shell reparsed them, the spaces, $HOME, quotes, empty string and * would
    // be split, expanded or globbed.
    const std::vector<std::string> arguments{"-c",         R"(for a in "$@"; do printf '[%s]\n' "$a"; done > "$0")",
                                             out.native(), "two words",
                                             "$HOME",      "it's \"quoted\"",
                                             "",           "*",
                                             "é\\n;|&"};
    ASSERT_EQ(run_child_process(shell, arguments), 0);
    EXPECT_EQ(read("args.txt"), "[two words]\n[$HOME]\n[it's \"quoted\"]\n[]\n[*]\n[é\\n;|&]\n");
}

TEST_F(ChildProcess, WorkingFolderAndEnvironmentAreInherited) {
    ::setenv("CORVELLAN_CHILD_TEST", "inherited value", 1);
    const auto out = folder_->path() / "env.txt";
    ASSERT_EQ(run_child_process(
                  shell, {"-c", R"sh(printf '%s|%s' "$CORVELLAN_CHILD_TEST" "$(pwd -P)" > "$0")sh", out.native()}),
              0);
    // current_path() reports the physical folder, as pwd -P does, so the two texts match even when
    // links lead to it.
    EXPECT_EQ(read("env.txt"), "inherited value|" + std::filesystem::current_path().native());
}

TEST_F(ChildProcess, OnlyTheStandardDescriptorsAreInherited) {
    // A descriptor opened without close-on-exec, as a library might leave one.
    // Placed high so that no descriptor the shell opens for itself can take its number.
    const int opened = ::open("/dev/null", O_RDONLY);
    // Three or more shows that the descriptor is not one of the standard ones.
    ASSERT_GE(opened, 3);
    // F_DUPFD takes the lowest free number from 40 up. Closing the original leaves only this high
    // copy open.
    const int fd = ::fcntl(opened, F_DUPFD, 40);
    ::close(opened);
    ASSERT_GE(fd, 40);
    const auto out = folder_->path() / "fds.txt";
    const auto script = "for n in 0 1 2 " + std::to_string(fd) +
                        R"(; do if [ -e /proc/self/fd/$n ]; then printf '%s ' $n; fi; done > "$0")";
    // The result is kept and fd is closed before anything is asserted, so a failed assert cannot
    // leave the descriptor open.
    const auto ran = run_child_process(shell, {"-c", script, out.native()});
    ::close(fd);
    ASSERT_EQ(ran, 0);
    // The redirection itself takes descriptor 1 in the child.
    EXPECT_EQ(read("fds.txt"), "0 1 2 ");
}

TEST_F(ChildProcess, SigpipeIsAtItsDefaultInTheChild) {
    // An ignored signal stays ignored across exec, so the child shows SIGPIPE as ignored unless
    // run_child_process resets it. The previous handler is restored before any assert.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto out = folder_->path() / "sigpipe.txt";
    const auto ran = run_child_process(shell, {"-c", R"(grep '^SigIgn' /proc/self/status > "$0")", out.native()});
    std::signal(SIGPIPE, previous);
    ASSERT_EQ(ran, 0);
    // SIGPIPE is signal 13: bit 12 of the ignored mask.
    const auto mask = std::stoull(read("sigpipe.txt").substr(std::strlen("SigIgn:")), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0U);
}

struct StartFailure {
    const char* name;
    std::string program;
    int error;
};

void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class StartFailures : public ChildProcess, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailures, GiveTheSystemsText) {
    auto program = folder_->path() / GetParam().program;
    // Only this case needs a file: it exists but has no execute bit. The empty name makes the
    // program path the folder itself.
    if (GetParam().program == "not-executable") std::ofstream(program) << "#!/bin/sh\n";
    const auto ran = run_child_process(program, {});
    ASSERT_FALSE(ran);
    // The outermost message must be exactly the strerror text of the expected errno.
    EXPECT_EQ(ran.error().outermost(), std::strerror(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(Table, StartFailures,
                         ::testing::Values(StartFailure{"Missing", "missing", ENOENT},
                                           StartFailure{"NotExecutable", "not-executable", EACCES},
                                           StartFailure{"AFolder", "", EACCES}));

struct StopCase {
    const char* name;
    // Writes its process id into "$0" once it runs.
    const char* script;
    int code;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedChild : public ChildProcess, public ::testing::WithParamInterface<StopCase> {};

// A stop ends the child, however it takes SIGTERM, and it is reaped: no process of it is left.
TEST_P(StoppedChild, EndsAndIsReaped) {
    const auto pid_file = folder_->path() / "pid";
    std::stop_source stop;
    // Stops only once the child has written its pid, so the stop reaches a running child and the
    // pid can be checked afterwards.
    std::thread stopper([&] {
        while (read("pid").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto code = run_child_process(shell, {"-c", GetParam().script, pid_file.native()}, stop.get_token());
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    ASSERT_TRUE(code) << code.error().describe();
    EXPECT_EQ(*code, GetParam().code);
    // The bound is far below the 30-second sleep, and the second script never ends by itself, so a
    // stop that merely waited would fail here.
    EXPECT_LT(took, std::chrono::seconds(10));
    const pid_t pid = std::stoi(read("pid"));
    // Signal 0 only tests whether the process exists. A zombie that was not reaped would still
    // answer 0, so ESRCH shows that the child was reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The second script traps TERM to nothing, so only a later SIGKILL can end it.
INSTANTIATE_TEST_SUITE_P(
    Table, StoppedChild,
    ::testing::Values(StopCase{"EndsOnSigterm", R"sh(echo $$ > "$0"; exec sleep 30)sh", 128 + SIGTERM},
                      StopCase{"IgnoresSigtermAndIsKilled",
                               R"sh(trap '' TERM; echo $$ > "$0"; while :; do sleep 0.05; done)sh", 128 + SIGKILL}));

TEST_F(ChildProcess, AStopRequestedBeforeTheStartEndsTheChildAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped, yet the result is an exit code of 128 plus SIGTERM rather than
    // an error, so the child is started and then sent SIGTERM.
    auto code = run_child_process(shell, {"-c", "exec sleep 30"}, stop.get_token());
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 128 + SIGTERM);
}

} // namespace
} // namespace corvellan::platform
