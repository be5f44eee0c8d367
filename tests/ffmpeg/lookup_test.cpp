/*
 * Tests how the FFmpeg executable is located: its platform file name, the install path under the
 * per-user config folder, and the search of PATH. The fixture points XDG_CONFIG_HOME, HOME and
 * PATH into a scratch folder and plants files there. find_ffmpeg prefers the installed copy and
 * otherwise answers what find_ffmpeg_in_path finds. Each call looks afresh, so tests change files
 * and variables between calls.
 */
#include "ffmpeg/lookup.hpp"

#include "scoped_current_folder.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvellan::ffmpeg {
namespace {

namespace fs = std::filesystem;

// Every test gets its own roaming folder and search path inside a scratch folder.
class FfmpegLookup : public ::testing::Test {
protected:
    FfmpegLookup() {
        env_.set("XDG_CONFIG_HOME", (scratch_.path() / "config").string()).set("HOME", scratch_.path().string());
        // PATH lists first before second, so a copy in first wins when both exist.
        env_.set("PATH", (scratch_.path() / "first").string() + ":" + (scratch_.path() / "second").string());
    }

    fs::path installed() const { return scratch_.path() / "config" / "Corvellan" / "bin" / ffmpeg_file_name(); }
    // write_file takes a path relative to the scratch folder, hence lexically_relative.
    fs::path put_installed() const { return scratch_.write_file(installed().lexically_relative(scratch_.path())); }
    fs::path put_on_path(const char* folder) const {
        return scratch_.write_file(fs::path(folder) / ffmpeg_file_name());
    }

    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
};

TEST_F(FfmpegLookup, ExecutableNameIsThePlatforms) {
#ifdef _WIN32
    EXPECT_EQ(ffmpeg_file_name(), "ffmpeg.exe");
#else
    EXPECT_EQ(ffmpeg_file_name(), "ffmpeg");
#endif
}

TEST_F(FfmpegLookup, InstallPathIsBelowTheRoamingFolderAndNothingIsCreated) {
    // The install path is only computed: asking for it must not create the config folder.
    EXPECT_EQ(ffmpeg_install_path().value(), installed());
    EXPECT_FALSE(fs::exists(scratch_.path() / "config"));

    // With XDG_CONFIG_HOME unset, the path falls back to HOME/.config.
    env_.unset("XDG_CONFIG_HOME").set("HOME", "/home/someone");
    EXPECT_EQ(ffmpeg_install_path().value(), fs::path("/home/someone/.config/Corvellan/bin") / ffmpeg_file_name());
}

TEST_F(FfmpegLookup, UndeterminableRoamingFolderFailsTheInstallPathButNotTheSearch) {
    env_.unset("XDG_CONFIG_HOME").unset("HOME");
    const auto install = ffmpeg_install_path();
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error().outermost(), "Failed to get config directory");

    // find_ffmpeg still succeeds without a config folder, answering nothing until a copy appears
    // on PATH.
    EXPECT_EQ(find_ffmpeg().value(), std::nullopt);
    const auto on_path = put_on_path("second");
    EXPECT_EQ(find_ffmpeg().value(), on_path);
}

TEST_F(FfmpegLookup, TheOwnCopyComesBeforeTheSearchPath) {
    put_on_path("first");
    const auto own = put_installed();
    EXPECT_EQ(find_ffmpeg().value(), own);

    // The installed copy is found even with no PATH at all.
    env_.unset("PATH");
    EXPECT_EQ(find_ffmpeg().value(), own);
}

TEST_F(FfmpegLookup, WithoutTheOwnCopyTheSearchPathAnswers) {
    EXPECT_EQ(find_ffmpeg().value(), std::nullopt);
    const auto second = put_on_path("second");
    EXPECT_EQ(find_ffmpeg().value(), second);
    // Every call looks afresh: the first folder now wins.
    const auto first = put_on_path("first");
    EXPECT_EQ(find_ffmpeg().value(), first);
    EXPECT_EQ(find_ffmpeg_in_path(), first);
}

TEST_F(FfmpegLookup, NoSearchPathVariableFindsNothingThere) {
    put_on_path("first");
    env_.unset("PATH");
    EXPECT_EQ(find_ffmpeg_in_path(), std::nullopt);
    EXPECT_EQ(find_ffmpeg().value(), std::nullopt);
}

TEST_F(FfmpegLookup, AFolderNamedLikeTheExecutableIsFound) {
    // A folder named like the executable in first is answered before the real file in second.
    const auto folder = scratch_.make_folder(fs::path("first") / ffmpeg_file_name());
    put_on_path("second");
    EXPECT_EQ(find_ffmpeg_in_path(), folder);
}

TEST_F(FfmpegLookup, ABrokenLinkIsPassedOverAndAWorkingOneAnsweredAsItIs) {
    scratch_.make_folder("first");
    // A link in first whose target is missing is skipped. Once it points at a real file, the
    // link's own path is answered, not its target.
    fs::create_symlink(scratch_.path() / "gone", scratch_.path() / "first" / ffmpeg_file_name());
    const auto real = put_on_path("second");
    EXPECT_EQ(find_ffmpeg_in_path(), real);

    fs::remove(scratch_.path() / "first" / ffmpeg_file_name());
    fs::create_symlink(real, scratch_.path() / "first" / ffmpeg_file_name());
    EXPECT_EQ(find_ffmpeg_in_path(), scratch_.path() / "first" / ffmpeg_file_name());
}

TEST_F(FfmpegLookup, OnlyTheExactNameIsSought) {
    const std::string name = ffmpeg_file_name();
    // The planted names differ by extension, case or a trailing space. Only the exact platform
    // name counts, so none of them is found.
    for (const std::string near_miss : {"ffmpeg.exe", "ffmpeg.com", "ffmpeg", "FFMPEG", "ffmpeg ", "ffmpeg.sh"})
        if (near_miss != name) scratch_.write_file(fs::path("first") / near_miss);
    EXPECT_EQ(find_ffmpeg_in_path(), std::nullopt);
}

TEST_F(FfmpegLookup, EmptyAndRelativeEntriesAreTakenFromTheCurrentFolder) {
    testing::ScopedCurrentFolder here(scratch_.path());
    scratch_.write_file(fs::path("rel") / "bin" / ffmpeg_file_name());
    env_.set("PATH", (scratch_.path() / "first").string() + ":rel/bin");
    // A relative entry is answered relative, just as it is written in PATH.
    EXPECT_EQ(find_ffmpeg_in_path(), fs::path("rel/bin") / ffmpeg_file_name());

    scratch_.write_file(ffmpeg_file_name());
    // An empty PATH, a PATH of only ':', and an empty entry between colons all stand for the
    // current folder, where the executable now lies.
    for (const char* value : {"", ":", "/nowhere::/elsewhere"}) {
        env_.set("PATH", value);
        const auto found = find_ffmpeg_in_path();
        ASSERT_TRUE(found) << '"' << value << '"';
        EXPECT_TRUE(found->is_relative()) << *found;
        EXPECT_TRUE(fs::equivalent(*found, scratch_.path() / ffmpeg_file_name())) << *found;
    }
}

} // namespace
} // namespace corvellan::ffmpeg
