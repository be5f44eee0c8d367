/*
 * Starts the built program as a child process with chosen environment variables, where a value of
 * nullopt removes the variable. It then checks how the program ends when it cannot start: exit
 * code 101 and what it wrote to standard error.
 */
#include "program.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell::testing {
namespace {

using namespace std::chrono_literals;

TEST(StartUp, WithoutADisplayEndsWith101AndTheFatalText) {
    corvellan::testing::ScratchFolder home;
    // Neither display variable is set, so the program has no display to open. XDG_DATA_HOME points
    // into the scratch folder, so whatever the run writes to its data folder lands there.
    Program program({CORVELLAN_EXECUTABLE}, {{"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt},
                                             {"CORVELLAN_LOG", std::nullopt},
                                             {"XDG_DATA_HOME", home.path().string()}});
    const auto code = program.wait_for_exit(60s);
    // ASSERT_TRUE stops the test before the dereference below if no exit code came within the 60
    // s.
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 101);
    const std::string standard_error = program.standard_error();
    EXPECT_NE(standard_error.find("INFO  corvellan_lib] Starting Corvellan v1.0.1\n"), std::string::npos)
        << standard_error;
    EXPECT_NE(standard_error.find("error while running the application: cannot open display"), std::string::npos)
        << standard_error;
}

TEST(StartUp, ContextThatRunsOutOfMemoryEndsWithTheFixedLineAnd101) {
    corvellan::testing::ScratchFolder home;
    // The same environment, plus LD_PRELOAD of the CORVELLAN_ALLOCATION_FAILURE library, under
    // which the test expects the generated context to fail while it is created.
    Program program({CORVELLAN_EXECUTABLE}, {{"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt},
                                             {"CORVELLAN_LOG", std::nullopt},
                                             {"XDG_DATA_HOME", home.path().string()},
                                             {"LD_PRELOAD", CORVELLAN_ALLOCATION_FAILURE}});
    const auto code = program.wait_for_exit(60s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 101) << program.standard_error();
    const std::string standard_error = program.standard_error();
    EXPECT_NE(standard_error.find("\nthe generated context failed during its creation\n"), std::string::npos)
        << standard_error;
    // The C++ runtime prints "terminate called" when an exception escapes; its absence shows the
    // failure ends the program through the program's own path.
    EXPECT_EQ(standard_error.find("terminate called"), std::string::npos) << standard_error;
}

} // namespace
} // namespace corvellan::shell::testing
