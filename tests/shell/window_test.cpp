#include "private_display.hpp"
#include "program.hpp"
#include "scratch_folder.hpp"
#include "x_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>

namespace corvellan::shell::testing {
namespace {

using namespace std::chrono_literals;

constexpr int screen_width = 1920;
constexpr int screen_height = 1080;

struct Rgb {
    int r, g, b;
};

bool near(const std::uint8_t* pixel, Rgb colour, int tolerance) {
    return std::abs(pixel[0] - colour.r) <= tolerance && std::abs(pixel[1] - colour.g) <= tolerance &&
           std::abs(pixel[2] - colour.b) <= tolerance;
}

// How much of a 1280 x 900 RGB capture shows the page's colours in its default, light theme.
struct Coverage {
    std::size_t total = 1280u * 900u;
    std::size_t background = 0, accent = 0, text = 0;
    [[nodiscard]] bool rendered() const { return background > total / 3 && accent > 500 && text > 200; }
};

Coverage measure(const std::string& rgb) {
    Coverage coverage;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rgb.data());
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        coverage.background += near(bytes + i, {0xf6, 0xf2, 0xec}, 6);
        coverage.accent += near(bytes + i, {0x22, 0xd3, 0xee}, 24);
        coverage.text += near(bytes + i, {0x0f, 0x17, 0x2a}, 24);
    }
    return coverage;
}

// A private X server on a display it picks itself, for one test.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_.emplace(screen_width, screen_height);
        ASSERT_FALSE(xvfb_->name().empty());
        display_ = xvfb_->name();
    }

    std::map<std::string, std::optional<std::string>> program_environment() const {
        return {
            {"DISPLAY", display_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"GDK_BACKEND", "x11"},
            {"HOME", home_.path().string()},
            {"XDG_DATA_HOME", home_.path().string() + "/data"},
            {"XDG_CONFIG_HOME", home_.path().string() + "/config"},
            {"XDG_CACHE_HOME", home_.path().string() + "/cache"},
            {"XDG_RUNTIME_DIR", std::nullopt},
            // The accessibility bridge would look for a session bus that the private display lacks.
            {"NO_AT_BRIDGE", "1"},
            {"CORVELLAN_LOG", "corvellan_lib::shell=debug"},
        };
    }

    std::optional<std::string> x_tool(std::vector<std::string> argv) const {
        return capture_output(argv, {{"DISPLAY", display_}});
    }

    corvellan::testing::ScratchFolder home_;
    std::optional<PrivateDisplay> xvfb_;
    std::string display_;
};

TEST_F(WindowTest, ServiceThatFailsToStartEndsWith101AndItsWholeCause) {
    Program program({CORVELLAN_FAILING_SERVICE_PROGRAM}, program_environment());
    const auto code = program.wait_for_exit(60s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 101);
    EXPECT_NE(program.standard_error().find("error while running the application: failed to initialise the store "
                                            "service: Failed to read settings.json: Permission denied (os error 13)\n"),
              std::string::npos)
        << program.standard_error();
}

TEST_F(WindowTest, OpensTheMainWindowCentredAndShowsThePage) {
    Program program({CORVELLAN_EXECUTABLE}, program_environment());
    ASSERT_TRUE(program.wait_for_line("Starting Corvellan v1.0.1", 60s)) << program.standard_error();
    ASSERT_TRUE(program.wait_for_line("page loaded: corvellan://localhost/index.html", 120s))
        << program.standard_error();

    const auto ids = x_tool({"xdotool", "search", "--onlyvisible", "--name", "^Corvellan$"});
    ASSERT_TRUE(ids);
    std::vector<std::string> windows;
    for (std::size_t start = 0, end; (end = ids->find('\n', start)) != std::string::npos; start = end + 1)
        windows.push_back(ids->substr(start, end - start));
    ASSERT_EQ(windows.size(), 1u) << *ids;

    const auto info = x_tool({"xwininfo", "-id", windows[0]});
    ASSERT_TRUE(info);
    const auto field = [&](const std::string& name) {
        std::smatch match;
        const std::regex pattern(name + ":\\s+(\\S+)");
        return std::regex_search(*info, match, pattern) ? match[1].str() : std::string();
    };
    EXPECT_NE(info->find("\"Corvellan\""), std::string::npos) << *info;
    EXPECT_EQ(field("Width"), "1280");
    EXPECT_EQ(field("Height"), "900");
    EXPECT_EQ(field("Map State"), "IsViewable");
    // Without a window manager the requested place is the place: the middle of the screen.
    const int x = std::stoi(field("Absolute upper-left X"));
    const int y = std::stoi(field("Absolute upper-left Y"));
    EXPECT_EQ(x, (screen_width - 1280) / 2);
    EXPECT_EQ(y, (screen_height - 900) / 2);

    // The load has finished; the web process paints its first frame shortly after, and nothing
    // announces when that frame reaches the X server, so screenshots are taken until it shows.
    const std::string shot = std::string(CORVELLAN_BINARY_DIR) + "/tests/shell/main-window.png";
    const std::string crop = "1280x900+" + std::to_string(x) + "+" + std::to_string(y);
    Coverage coverage;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        ASSERT_TRUE(x_tool({"import", "-window", "root", "png:" + shot}));
        const auto pixels = capture_output({"convert", shot, "-crop", crop, "+repage", "rgb:-"});
        ASSERT_TRUE(pixels);
        ASSERT_EQ(pixels->size(), 1280u * 900u * 3u);
        coverage = measure(*pixels);
    } while (!coverage.rendered() && std::chrono::steady_clock::now() < deadline &&
             (std::this_thread::sleep_for(100ms), true));
    // The page's background shows around its panels, with the accent of the logo and the buttons and
    // the dark text of the titles on it.
    EXPECT_GT(coverage.background, coverage.total / 3) << "background pixels " << coverage.background;
    EXPECT_GT(coverage.accent, 500u) << "accent pixels " << coverage.accent;
    EXPECT_GT(coverage.text, 200u) << "text pixels " << coverage.text;

    // The web view keeps its storage under the application's data folder.
    EXPECT_TRUE(std::filesystem::is_directory(home_.path().string() + "/data/com.corvellan.app/webview/data"));

    // Closing the last window ends the program.
    ASSERT_TRUE(request_close(display_, std::stoul(windows[0])));
    const auto code = program.wait_for_exit(60s);
    ASSERT_TRUE(code) << "still running after its window was closed";
    EXPECT_EQ(*code, 0);
}

} // namespace
} // namespace corvellan::shell::testing
