/*
 * Drives check_ffmpeg through invoke_handler with XDG_CONFIG_HOME and PATH aimed into a scratch
 * folder, so a lookup can see only the copies the tests write there. Each test reads the answer
 * through a call probe and the cached result from the shared AppState's locked ffmpeg_path.
 * Together they fix the lookup order: the own copy under config/Corvellan/bin comes before the
 * PATH copy. They also show that a miss caches nothing, that a cached path is checked but never
 * looked past, and that concurrent callers all get the one found path.
 */
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"

#include "ffmpeg/lookup.hpp"

#include "call_probe.hpp"
#include "recording_app_handle.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace corvellan::lib {
namespace {

namespace fs = std::filesystem;

// check_ffmpeg through the real dispatch, with the per-user folder and the search path inside a
// scratch folder.
class CheckFfmpeg : public ::testing::Test {
protected:
    CheckFfmpeg() {
        // PATH holds only scratch/tools, so an FFmpeg installed elsewhere on the machine can't be
        // found.
        env_.set("XDG_CONFIG_HOME", (scratch_.path() / "config").string());
        env_.set("PATH", (scratch_.path() / "tools").string());
    }

    Answer check() {
        auto probe = testing::make_call("check_ffmpeg");
        // invoke_handler returns true once it has taken the call; the answer comes later, so wait
        // blocks for it.
        EXPECT_TRUE(invoke_handler(probe.call, environment_));
        return probe.wait();
    }
    // Copies the optional out while the lock is held; the lock is released at the end of the
    // statement.
    std::optional<fs::path> cached() { return *environment_.state->ffmpeg_path.lock(); }

    fs::path put_on_path() { return scratch_.write_file(fs::path("tools") / ffmpeg::ffmpeg_file_name()); }
    fs::path put_installed() {
        return scratch_.write_file(fs::path("config") / "Corvellan" / "bin" / ffmpeg::ffmpeg_file_name());
    }

    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
    CommandEnvironment environment_{std::make_shared<AppState>(), std::make_shared<testing::RecordingAppHandle>(),
                                    std::make_shared<platform::TaskSet>()};
};

TEST_F(CheckFfmpeg, NothingFoundCachesNothingAndALaterCallLooksAgain) {
    EXPECT_EQ(check(), Answer("false"));
    EXPECT_EQ(cached(), std::nullopt);

    const auto on_path = put_on_path();
    EXPECT_EQ(check(), Answer("true"));
    EXPECT_EQ(cached(), on_path);
}

TEST_F(CheckFfmpeg, CachesTheOwnCopyBeforeTheSearchPathCopy) {
    put_on_path();
    const auto own = put_installed();
    EXPECT_EQ(check(), Answer("true"));
    EXPECT_EQ(cached(), own);
}

TEST_F(CheckFfmpeg, ACachedPathIsAnsweredWithoutALookup) {
    const auto elsewhere = scratch_.write_file("elsewhere/ffmpeg-build");
    put_installed();
    *environment_.state->ffmpeg_path.lock() = elsewhere;
    // An installed copy exists, yet the answer is true and elsewhere is still cached, so no lookup
    // replaced the cached path.
    EXPECT_EQ(check(), Answer("true"));
    EXPECT_EQ(cached(), elsewhere);
}

TEST_F(CheckFfmpeg, AStaleCachedPathAnswersFalseAndStaysCached) {
    const auto stale = scratch_.write_file("old/ffmpeg");
    *environment_.state->ffmpeg_path.lock() = stale;
    fs::remove(stale);
    // A copy that a fresh lookup would find changes nothing: the cache is not looked past.
    put_on_path();
    EXPECT_EQ(check(), Answer("false"));
    EXPECT_EQ(cached(), stale);
    EXPECT_EQ(check(), Answer("false"));
    EXPECT_EQ(cached(), stale);
}

TEST_F(CheckFfmpeg, ConcurrentCallsWaitForTheLookupAndAllFindThePath) {
    const auto on_path = put_on_path();
    std::vector<testing::CallProbe> probes;
    for (int i = 0; i < 8; ++i) probes.push_back(testing::make_call("check_ffmpeg"));
    {
        // Line the calls up on the lock so that they all start their lookup together.
        auto held = environment_.state->ffmpeg_path.lock();
        // Each call blocks on the lock the test holds; releasing it at the block's end lets all
        // eight run at once, and every one must answer true with a single cached path.
        for (auto& probe : probes) ASSERT_TRUE(invoke_handler(probe.call, environment_));
    }
    for (auto& probe : probes) EXPECT_EQ(probe.wait(), Answer("true"));
    EXPECT_EQ(cached(), on_path);
}

} // namespace
} // namespace corvellan::lib
