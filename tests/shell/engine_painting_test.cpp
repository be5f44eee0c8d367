/*
 * Checks, against a table, when the WebKit CPU-rendering variable gets set. Each case builds a
 * temporary DRI folder with the listed entries and sets or clears the variable. It then compares
 * has_gpu_render_node, and the variable's value after choose_engine_painting, with the expected
 * ones.
 */
#include "shell/gtk/engine_painting.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvellan::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct PaintingCase {
    const char* name;
    // The entries of the DRI folder, when it exists.
    std::vector<std::string> dri_entries;
    bool folder_exists;
    // What the environment holds before the choice (nullptr: nothing).
    const char* before;
    bool render_node;
    const char* after;
};

void PrintTo(const PaintingCase& c, std::ostream* out) { *out << c.name; }

class EnginePainting : public ::testing::TestWithParam<PaintingCase> {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes from sharing a folder; anything left over
        // from an earlier run is removed first.
        folder_ = fs::temp_directory_path() / ("corvellan-dri-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        if (GetParam().folder_exists) fs::create_directories(folder_);
        // Each entry is created as a one-byte file.
        for (const std::string& entry : GetParam().dri_entries) std::ofstream(folder_ / entry).put('\0');
        if (GetParam().before)
            setenv(variable, GetParam().before, 1);
        else
            unsetenv(variable);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        // Clearing the variable keeps one case's value from leaking into the next case.
        unsetenv(variable);
    }
    fs::path folder_;
};

TEST_P(EnginePainting, PaintsOnTheCpuOnlyWithoutARenderNodeAndWithoutAChoiceOfTheUser) {
    const PaintingCase& c = GetParam();
    EXPECT_EQ(has_gpu_render_node(folder_), c.render_node);
    choose_engine_painting(folder_);
    const char* now = std::getenv(variable);
    if (c.after)
        EXPECT_STREQ(now, c.after);
    else
        EXPECT_EQ(now, nullptr);
}

// Per the table, a renderD entry counts as a render node and card0 alone does not. The variable
// becomes 1 only when there is no render node and nothing was set beforehand, and a value the user
// set stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, EnginePainting,
    ::testing::Values(PaintingCase{"RenderNode", {"card0", "renderD128"}, true, nullptr, true, nullptr},
                      PaintingCase{"DisplayCardOnly", {"card0"}, true, nullptr, false, "1"},
                      PaintingCase{"EmptyFolder", {}, true, nullptr, false, "1"},
                      PaintingCase{"NoFolder", {}, false, nullptr, false, "1"},
                      PaintingCase{"UserSaysGpu", {}, false, "0", false, "0"},
                      PaintingCase{"UserSaysCpuWithGpu", {"renderD129"}, true, "1", true, "1"}),
    [](const ::testing::TestParamInfo<PaintingCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace corvellan::shell
