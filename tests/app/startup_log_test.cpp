/*
 * Runs the built program as a child process and checks the start-up banner in its standard error
 * under different log-filter and log-style settings. run_program clears the display and logging
 * variables, applies each case's changes on top, spawns the program with standard error on a pipe
 * or a pseudo-terminal, and collects everything written until end of output or a 120-second
 * deadline. has_banner matches the banner line with a regular expression, and has_escape treats
 * any ESC byte as colour. Two parameterised tables cover the log filter and the colour choice.
 */
#include "child_environment.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The program's standard error up to its end. Start-up may stop in several ways once the banner is
// out (without a display the desktop cannot open), so only the log is looked at, never the exit code.
struct Started {
    // Raw bytes, including any escape sequences and carriage returns the pseudo-terminal adds.
    std::string standard_error;
};

// Runs the built program with the test's environment changes, standard input and output on
// /dev/null, and standard error on a pipe or, for `terminal`, on a pseudo-terminal.
Started run_program(const std::map<std::string, std::optional<std::string>>& changes, bool terminal = false) {
    // No display: whatever start-up does after the banner, it opens no window.
    std::map<std::string, std::optional<std::string>> all_changes;
    // Clearing these first keeps the test runner's own settings out of the child; TERM is not
    // among them.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "CORVELLAN_LOG", "CORVELLAN_LOG_STYLE", "NO_COLOR"})
        all_changes[name] = std::nullopt;
    // The case's changes are applied after the clearing, so a case can set one of the cleared
    // variables again.
    for (const auto& [name, value] : changes) all_changes[name] = value;
    std::vector<std::string> texts = corvellan::testing::environment_with(all_changes);
    std::vector<char*> envp;
    // envp points into texts, so texts must stay alive and unchanged until posix_spawn has run.
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    int read_end = -1, write_end = -1;
    if (terminal) {
        // The child writes to the slave side (write_end) and the test reads the master side, so
        // the program sees a terminal on standard error.
        if (::openpty(&read_end, &write_end, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    } else {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto standard
        // error.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read_end = fds[0];
        write_end = fds[1];
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, write_end, STDERR_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, read_end);
    // A writable array, because argv needs non-const char pointers.
    char program[] = CORVELLAN_EXECUTABLE;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno. The parent then closes
    // write_end so that a read reaches end of output once the child is gone.
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    if (spawned != 0) {
        ::close(read_end);
        throw std::runtime_error(std::string("cannot start the program: ") + std::strerror(spawned));
    }

    // Read to the end (a pseudo-terminal reports EIO once the program has gone). The deadline only
    // keeps a hanging program from hanging the test run.
    Started started;
    // Counts from after the spawn, so every wait in the loop shares one 120-second budget.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // After the kill the loop still breaks out to waitpid, so the child is reaped.
        if (left <= 0ms) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "the program did not end";
            break;
        }
        pollfd waiting{read_end, POLLIN, 0};
        // Waits at most the time left; a timeout returns 0 and the next pass then reaches the
        // deadline check.
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Covers both a poll timeout and an error other than EINTR, which retry until the
        // deadline.
        if (ready <= 0) continue;
        const auto n = ::read(read_end, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A pipe gives 0 at end of output, while a pseudo-terminal gives -1 with EIO once the
        // child has gone; both end the loop.
        if (n <= 0) break;
        started.standard_error.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(read_end);
    int status = 0;
    // Reaps the child, retrying when interrupted; the exit status is not checked.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return started;
}

// The banner line: time stamp, level, target, then the fixed text, with or without colour codes.
const std::regex
    banner(R"((^|\n)\[\S+ (\x1b\[[0-9;]*m)?INFO ?(\x1b\[[0-9;]*m)? +corvellan_lib\] Starting Corvellan v1\.0\.1\r?\n)");

// The banner must start the output or follow a newline. Optional colour sequences may surround the
// level, and the optional carriage return allows for a pseudo-terminal that turns LF into CR LF.
bool has_banner(const std::string& standard_error) { return std::regex_search(standard_error, banner); }
// Any ESC byte counts as colour.
bool has_escape(const std::string& standard_error) { return standard_error.find('\x1b') != std::string::npos; }

// With no changes the program writes to a pipe, where the banner must appear without colour.
TEST(StartupLog, TheBannerIsWrittenAtInfoUnderTheLibraryTarget) {
    const auto started = run_program({});
    EXPECT_TRUE(has_banner(started.standard_error)) << started.standard_error;
    EXPECT_FALSE(has_escape(started.standard_error)) << "colour on a pipe";
}

// name labels the case, variable is the value given to CORVELLAN_LOG, and banner says whether the
// banner is expected.
struct FilterCase {
    const char* name;
    const char* variable;
    bool banner;
};

// Makes GoogleTest show the case name instead of the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class StartupLogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(StartupLogFilter, DecidesOnTheBanner) {
    // run_program clears CORVELLAN_LOG before this value is applied, so only the case's filter is
    // in force.
    const auto started = run_program({{"CORVELLAN_LOG", GetParam().variable}});
    EXPECT_EQ(has_banner(started.standard_error), GetParam().banner) << started.standard_error;
}

// A global level, whether debug or error, keeps the banner, and so do rules for a sub-target or an
// unrelated target; only warn on the library target itself hides it.
INSTANTIATE_TEST_SUITE_P(Table, StartupLogFilter,
                         ::testing::Values(FilterCase{"GlobalDebugStaysInfo", "debug", true},
                                           FilterCase{"GlobalErrorIsRaisedToInfo", "error", true},
                                           FilterCase{"LibraryWarn", "corvellan_lib=warn", false},
                                           FilterCase{"GroqWarnLeavesTheLibrary", "corvellan_lib::groq=warn", true},
                                           FilterCase{"OtherTargetOff", "hyper=off", true}));

// environment holds the variable changes, terminal selects a pseudo-terminal over a pipe, and
// colour says whether escape sequences are expected.
struct StyleCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> environment;
    bool terminal;
    bool colour;
};

void PrintTo(const StyleCase& c, std::ostream* out) { *out << c.name; }

class StartupLogStyle : public ::testing::TestWithParam<StyleCase> {};

// The banner must appear under every style; only the presence of colour changes between cases.
TEST_P(StartupLogStyle, ColoursOnlyWhereAsked) {
    const auto& c = GetParam();
    const auto started = run_program(c.environment, c.terminal);
    EXPECT_TRUE(has_banner(started.standard_error)) << started.standard_error;
    EXPECT_EQ(has_escape(started.standard_error), c.colour) << started.standard_error;
}

// On a terminal, colour appears unless the style is "never", NO_COLOR is set or TERM is "dumb"; on
// a pipe it appears only for "always". The pipe cases set no TERM, so they keep whatever the
// runner has.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupLogStyle,
    ::testing::Values(StyleCase{"NeverOnATerminal", {{"CORVELLAN_LOG_STYLE", "never"}, {"TERM", "xterm"}}, true, false},
                      StyleCase{"AlwaysOnAPipe", {{"CORVELLAN_LOG_STYLE", "always"}}, false, true},
                      StyleCase{"AutoOnATerminal", {{"CORVELLAN_LOG_STYLE", "auto"}, {"TERM", "xterm"}}, true, true},
                      StyleCase{"UnsetOnATerminal", {{"TERM", "xterm"}}, true, true},
                      StyleCase{"AutoOnAPipe", {{"CORVELLAN_LOG_STYLE", "auto"}}, false, false},
                      StyleCase{"AutoWithNoColor", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false},
                      StyleCase{"AutoOnADumbTerminal", {{"TERM", "dumb"}}, true, false}));

} // namespace
