/*
 * Tests the uninstall_ffmpeg command through the real dispatch of invoke_handler, with the config
 * folder and PATH inside a scratch folder. The fixture captures ffmpeg-target log lines and calls
 * commands through a probe whose answer it waits for. It also reads the ffmpeg_path cached in the
 * shared AppState. Tests seed that cache, uninstall, then check the answer, the files, the cache
 * and the log.
 */
#include "ffmpeg/lookup.hpp"
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"
#include "platform/log/log.hpp"

#include "call_probe.hpp"
#include "recording_app_handle.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace corvellan::ffmpeg {
namespace {

namespace fs = std::filesystem;

// uninstall_ffmpeg through the real dispatch, with the per-user folder and the search path inside
// a scratch folder.
class UninstallFfmpeg : public ::testing::Test {
protected:
    UninstallFfmpeg() {
        env_.set("XDG_CONFIG_HOME", (scratch_.path() / "config").string());
        env_.set("PATH", (scratch_.path() / "tools").string());
        // Only ffmpeg-target messages are kept. Both this callback and lines() take mutex_ before
        // touching lines_.
        log::set_capture_for_tests([this](log::Level, std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex_);
            if (target == log::target::ffmpeg) lines_.emplace_back(message);
        });
    }
    // Removes the capture so that no later log call reaches this destroyed fixture.
    ~UninstallFfmpeg() override { log::set_capture_for_tests({}); }

    lib::Answer call(const char* name) {
        auto probe = testing::make_call(name);
        // invoke_handler must accept the call. The answer then arrives through the probe, and
        // wait() blocks until it does.
        EXPECT_TRUE(lib::invoke_handler(probe.call, environment_));
        return probe.wait();
    }
    lib::Answer uninstall() { return call("uninstall_ffmpeg"); }
    std::optional<fs::path> cached() { return *environment_.state->ffmpeg_path.lock(); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    fs::path install_path() const { return scratch_.path() / "config" / "Corvellan" / "bin" / ffmpeg_file_name(); }

    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
    lib::CommandEnvironment environment_{std::make_shared<lib::AppState>(),
                                         std::make_shared<testing::RecordingAppHandle>(),
                                         std::make_shared<platform::TaskSet>()};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(UninstallFfmpeg, NothingInstalledAnswersNullQuietly) {
    EXPECT_EQ(uninstall(), lib::Answer("null"));
    EXPECT_EQ(cached(), std::nullopt);
    EXPECT_TRUE(lines().empty());
}

TEST_F(UninstallFfmpeg, DeletesTheOwnCopyOnceAndKeepsTheFolders) {
    // Plants and caches the installed copy, as after a successful install.
    scratch_.write_file(install_path().lexically_relative(scratch_.path()), "installed");
    *environment_.state->ffmpeg_path.lock() = install_path();
    EXPECT_EQ(uninstall(), lib::Answer("null"));
    EXPECT_FALSE(fs::exists(install_path()));
    EXPECT_TRUE(fs::is_directory(install_path().parent_path()));
    EXPECT_EQ(cached(), std::nullopt);
    EXPECT_EQ(lines(), std::vector<std::string>{"✅ FFmpeg uninstalled"});

    // A second uninstall still answers null but logs nothing, since the file is already gone.
    EXPECT_EQ(uninstall(), lib::Answer("null"));
    EXPECT_EQ(lines().size(), 1U);
}

TEST_F(UninstallFfmpeg, ACopyOnTheSearchPathIsForgottenButKept) {
    const auto on_path = scratch_.write_file("tools/" + ffmpeg_file_name(), "theirs");
    *environment_.state->ffmpeg_path.lock() = on_path;
    EXPECT_EQ(uninstall(), lib::Answer("null"));
    EXPECT_EQ(cached(), std::nullopt);
    EXPECT_TRUE(fs::exists(on_path));
    EXPECT_TRUE(lines().empty());
    // The next check finds it again.
    EXPECT_EQ(call("check_ffmpeg"), lib::Answer("true"));
    EXPECT_EQ(cached(), on_path);
}

TEST_F(UninstallFfmpeg, FailuresStillClearTheCache) {
    // A folder at the install path counts as present but is not deleted as a file.
    fs::create_directories(install_path());
    *environment_.state->ffmpeg_path.lock() = install_path();
    // The error joins the command's prefix with the cause, and the cache is cleared all the same.
    EXPECT_EQ(uninstall(), lib::Answer(std::unexpected("FFmpeg uninstall failed: Failed to remove FFmpeg binary")));
    EXPECT_EQ(cached(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(install_path()));

    // A relative XDG_CONFIG_HOME with HOME unset leaves no usable config folder, which gives the
    // second failure.
    env_.set("XDG_CONFIG_HOME", "relative").unset("HOME");
    *environment_.state->ffmpeg_path.lock() = install_path();
    EXPECT_EQ(uninstall(), lib::Answer(std::unexpected("FFmpeg uninstall failed: Failed to get config directory")));
    EXPECT_EQ(cached(), std::nullopt);
    // Neither failure logs a success line.
    EXPECT_TRUE(lines().empty());
}

} // namespace
} // namespace corvellan::ffmpeg
