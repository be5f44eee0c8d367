/*
 * Tests the process service's restart by running the restart probe on a private X display with a
 * starts file and arguments including a spaced one and an empty one. It waits for the probe's
 * answer line, its loop-end line and exit status 0. It then polls the starts file for the
 * restarted process's line and compares both lines field by field.
 */
#include "private_display.hpp"
#include "program.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace corvellan::shell::testing {
namespace {

using namespace std::chrono_literals;

// Keeps empty fields: "7|p|a||" splits into {"7","p","a","",""}. A line ending in "|" therefore
// yields a final empty part.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto end = line.find('|', start);
        parts.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

TEST(Restart, EndsTheLoopAndThenStartsTheSameProgramWithTheSameArguments) {
    PrivateDisplay display(640, 480);
    ASSERT_FALSE(display.name().empty());
    corvellan::testing::ScratchFolder folder;
    const std::string starts = folder.path().string() + "/starts";

    // The trailing empty argument checks that an empty argument survives the restart. GDK_BACKEND
    // pins GTK to the private X display.
    Program first({CORVELLAN_RESTART_PROBE, starts, "--flag", "two words", ""},
                  {{"DISPLAY", display.name()}, {"GDK_BACKEND", "x11"}, {"NO_AT_BRIDGE", "1"}});
    EXPECT_TRUE(first.wait_for_line("answer restart null", 30s)) << first.standard_error();
    EXPECT_TRUE(first.wait_for_line("loop ended", 30s)) << first.standard_error();
    ASSERT_EQ(first.wait_for_exit(30s), 0) << first.standard_error();

    std::vector<std::string> lines;
    // The restarted process is not a child of this test, so its line is polled for every 50 ms for
    // up to 30 s. The comma expression sleeps only while the other two conditions hold.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        lines.clear();
        std::ifstream in(starts);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    } while (lines.size() < 2 && std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(50ms), true));
    // Exactly two lines; a third would mean the second start restarted as well.
    ASSERT_EQ(lines.size(), 2u) << "the program was not started again";

    const auto before = split(lines[0]);
    const auto after = split(lines[1]);
    EXPECT_NE(before[0], after[0]) << "a new process";
    // Everything after the pid, the program path included, must match.
    EXPECT_EQ(std::vector(before.begin() + 1, before.end()), std::vector(after.begin() + 1, after.end()));
    EXPECT_EQ(after.back(), "") << "an empty argument is kept";
}

} // namespace
} // namespace corvellan::shell::testing
