/*
 * Runs extract_audio and burn_subtitles against a real FFmpeg, a missing executable, and small
 * shell scripts posing as FFmpeg. Each test checks the returned Outcome, the files left behind and
 * the lines logged for the ffmpeg target. The Invocations fixture gives each test a fresh
 * temporary folder in SetUp and a LogRecorder that captures from construction on. Tests build
 * media with the invocations_media helpers, call one function, then inspect the output with
 * ffprobe or by comparing grey frames. TrickyNames reuses the fixture to push awkward folder names
 * through both the filter text and the argument list.
 */
#include "ffmpeg/invocations.hpp"

#include "invocations_media.hpp"
#include "platform/log/log.hpp"
#include "platform/os/temporary_folder.hpp"
#include "small_device.hpp"
#include "target_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace corvellan::ffmpeg {
namespace {

using testing::changed_pixels;
using testing::grey_frame;
using testing::make_test_video;
using testing::media_height;
using testing::probe_audio;
using testing::system_ffmpeg;
using types::AppError;

// Captures messages logged for the ffmpeg target, which tests read back through lines() and
// lines_at().
class LogRecorder : public corvellan::testing::TargetLog {
public:
    LogRecorder() : TargetLog(log::target::ffmpeg) {}
};

class Invocations : public ::testing::Test {
protected:
    // A fatal assertion here stops the test before its body runs, so test bodies may dereference
    // folder_ freely.
    void SetUp() override {
        auto created = platform::TemporaryFolder::create("corvellan-ffmpeg-");
        ASSERT_TRUE(created) << created.error().describe();
        folder_.emplace(std::move(*created));
    }

    std::filesystem::path make_folder(const std::string& name) const {
        const auto folder = folder_->path() / name;
        std::filesystem::create_directories(folder);
        return folder;
    }

    // Writes one cue shown from 0 to 1 second, which the burn-in tests sample at 0.5 s and 1.5 s.
    static void write_srt(const std::filesystem::path& path) {
        std::ofstream(path, std::ios::binary) << "1\n00:00:00,000 --> 00:00:01,000\nBonjour tout le monde\n\n";
    }

    std::optional<platform::TemporaryFolder> folder_;
    LogRecorder log_;
};

TEST_F(Invocations, ExtractAudioWritesSixteenKilohertzMonoFlacOverAnExistingFile) {
    const auto video = folder_->path() / "in.mp4";
    ASSERT_EQ(make_test_video(video), "");
    const auto audio = folder_->path() / "audio.flac";
    // A stale file at the output path makes the test prove that FFmpeg overwrites it rather than
    // refusing.
    std::ofstream(audio) << "left over from an earlier run";

    ASSERT_EQ(extract_audio(system_ffmpeg(), video, audio), Outcome{});

    const auto stream = probe_audio(audio);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->codec, "flac");
    EXPECT_EQ(stream->sample_rate, 16000);
    EXPECT_EQ(stream->channels, 1);
    EXPECT_THAT(log_.lines(), ::testing::ElementsAre("🎵 Extracting audio...", "✅ Audio extracted: " + audio.native()));
}

TEST_F(Invocations, AVideoWithoutAudioFailsOnFfmpegsExitCodeAlone) {
    const auto video = folder_->path() / "silent.mp4";
    // Without an audio stream FFmpeg exits non-zero. That alone must produce the failure, and no
    // success line may be logged.
    ASSERT_EQ(make_test_video(video, false), "");
    EXPECT_EQ(extract_audio(system_ffmpeg(), video, folder_->path() / "audio.flac"),
              std::unexpected(AppError::AudioExtractionFailed("FFmpeg process failed")));
    EXPECT_THAT(log_.lines(), ::testing::ElementsAre("🎵 Extracting audio..."));
}

TEST_F(Invocations, AMissingExecutableGivesTheSystemsText) {
    const auto missing = folder_->path() / "no-ffmpeg-here";
    // Built from strerror so the expected text matches the platform's own wording for a missing
    // file.
    const std::string expected = std::string("Failed to execute FFmpeg: ") + std::strerror(ENOENT);
    EXPECT_EQ(extract_audio(missing, "in.mp4", folder_->path() / "a.flac"),
              std::unexpected(AppError::AudioExtractionFailed(expected)));
    EXPECT_EQ(burn_subtitles(missing, "in.mp4", "s.srt", folder_->path() / "o.mp4"),
              std::unexpected(AppError::SubtitleBurnFailed(expected)));
    EXPECT_THAT(log_.lines(), ::testing::ElementsAre("🎵 Extracting audio...", "🔥 Burning subtitles..."));
}

TEST_F(Invocations, APathThatIsNotUtf8IsRefusedBeforeFfmpegStarts) {
    // Were FFmpeg started, the missing executable would give a different error.
    const auto missing = folder_->path() / "no-ffmpeg-here";
    // The lone byte \xE9 is not a complete UTF-8 sequence. Each path position below is refused in
    // turn.
    const std::filesystem::path bad = folder_->path() / "caf\xE9.mp4";
    const std::filesystem::path good = folder_->path() / "ok";
    const auto refused = std::unexpected(AppError::InvalidUtf8Path());
    EXPECT_EQ(extract_audio(missing, bad, good), refused);
    EXPECT_EQ(extract_audio(missing, good, bad), refused);
    EXPECT_EQ(burn_subtitles(missing, bad, good, good), refused);
    EXPECT_EQ(burn_subtitles(missing, good, bad, good), refused);
    EXPECT_EQ(burn_subtitles(missing, good, good, bad), refused);
}

TEST_F(Invocations, BurnInDrawsTheCueWhileItShowsAndCopiesTheAudio) {
    const auto video = folder_->path() / "in.mp4";
    ASSERT_EQ(make_test_video(video), "");
    const auto srt = folder_->path() / "subtitles.fr.srt";
    write_srt(srt);
    const auto output = folder_->path() / "video_subbed.mp4";

    ASSERT_EQ(burn_subtitles(system_ffmpeg(), video, srt, output), Outcome{});

    // Frames during the cue (0.5 s) and after it (1.5 s), taken from both the source and the
    // output.
    const auto during_source = grey_frame(video, 0.5);
    const auto during_burnt = grey_frame(output, 0.5);
    const auto after_source = grey_frame(video, 1.5);
    const auto after_burnt = grey_frame(output, 1.5);
    ASSERT_FALSE(during_source.empty() || during_burnt.empty() || after_source.empty() || after_burnt.empty());
    // 240 * 3 / 4 = 180, so the cue must change the bottom rows 180 to 239, while rows 0 to 59
    // stay untouched.
    const int bottom = media_height * 3 / 4;
    EXPECT_GT(changed_pixels(during_source, during_burnt, bottom, media_height), 100) << "the cue is drawn";
    EXPECT_EQ(changed_pixels(during_source, during_burnt, 0, media_height / 4), 0) << "away from the cue";
    EXPECT_EQ(changed_pixels(after_source, after_burnt, 0, media_height), 0) << "after the cue has ended";
    // The audio must still be the AAC that make_test_video produced.
    const auto audio = probe_audio(output);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_THAT(log_.lines(),
                ::testing::ElementsAre("🔥 Burning subtitles...", "✅ Video with subtitles: " + output.native()));
}

TEST_F(Invocations, BurnInOfAMissingSubtitleFileFailsOnTheExitCode) {
    const auto video = folder_->path() / "in.mp4";
    // A one-second video keeps the run short. The missing subtitle file makes FFmpeg itself fail.
    ASSERT_EQ(make_test_video(video, true, 1.0), "");
    EXPECT_EQ(burn_subtitles(system_ffmpeg(), video, folder_->path() / "none.srt", folder_->path() / "o.mp4"),
              std::unexpected(AppError::SubtitleBurnFailed("FFmpeg process failed")));
}

TEST_F(Invocations, ABurnInThatFillsTheDeviceFailsAndLeavesNothing) {
    // FFmpeg 5.1 cannot write the index at the end, says so, and still exits with 0.
    const auto video = folder_->path() / "in.mp4";
    ASSERT_EQ(make_test_video(video, true, 6.0), "");
    const auto srt = folder_->path() / "subtitles.fr.srt";
    write_srt(srt);
    const auto job = folder_->path() / "job";
    // A 32 KiB device cannot hold the output of a 6-second video. The test is skipped where
    // mounting is not possible.
    auto device = corvellan::testing::SmallDevice::mount(job, 32 * 1024);
    if (!device) GTEST_SKIP() << device.error();

    EXPECT_EQ(burn_subtitles(system_ffmpeg(), video, srt, job / "video_subbed.mp4"),
              std::unexpected(AppError::SubtitleBurnFailed("FFmpeg process failed")));
    // Besides the failure, the partly written output must be deleted, and exactly one warning
    // logged.
    EXPECT_TRUE(std::filesystem::is_empty(job)) << "the unplayable part is removed";
    const auto warnings = log_.lines_at(log::Level::Warn);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_THAT(warnings[0], ::testing::StartsWith("FFmpeg ended with success, but " +
                                                   (job / "video_subbed.mp4").string() + " is unusable: "));
}

// Stands in for an FFmpeg that ends with 0 after writing `script_line` (the output is "$last").
std::filesystem::path succeeding_ffmpeg(const std::filesystem::path& folder, std::string_view script_line) {
    const auto script = folder / "succeeding-ffmpeg";
    // The empty loop leaves $last holding the final argument, which is the output path.
    // script_line then runs, and the script exits with 0.
    std::ofstream(script) << "#!/bin/sh\nfor last; do :; done\n" << script_line << "\nexit 0\n";
    // owner_all includes the execute bit the child process needs.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

TEST_F(Invocations, AnExitCodeOfZeroCountsOnlyWithTheOutputWritten) {
    struct Case {
        const char* name;
        const char* writes;
        bool audio_accepted;
    };
    // Only the third case passes extract_audio. burn_subtitles rejects all three, since none of
    // them forms MP4 boxes with an index.
    const Case cases[] = {
        {"nothing", ":", false},
        {"an empty file", R"(: > "$last")", false},
        {"bytes that are no MP4", R"(printf 'fLaC and more' > "$last")", true},
    };
    const auto srt = folder_->path() / "subtitles.fr.srt";
    write_srt(srt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is rewritten on each pass and serves as FFmpeg for both calls.
        const auto ffmpeg = succeeding_ffmpeg(folder_->path(), c.writes);
        const auto audio = folder_->path() / "audio.flac";
        // Removed first so that a file left by an earlier case cannot make a later case pass.
        std::filesystem::remove(audio);
        // Of the FLAC file only its being there is tested: it has no index to look for.
        EXPECT_EQ(extract_audio(ffmpeg, "in.mp4", audio),
                  c.audio_accepted
                      ? Outcome{}
                      : Outcome(std::unexpected(AppError::AudioExtractionFailed("FFmpeg process failed"))));
        const auto video = folder_->path() / "video_subbed.mp4";
        EXPECT_EQ(burn_subtitles(ffmpeg, "in.mp4", srt, video),
                  std::unexpected(AppError::SubtitleBurnFailed("FFmpeg process failed")));
        // A rejected MP4 output must be deleted, not just reported.
        EXPECT_FALSE(std::filesystem::exists(video));
    }
}

struct NameCase {
    const char* name;
    const char* folder;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class TrickyNames : public Invocations, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TrickyNames, ReachFfmpegWholeAndTheFilterLiterally) {
    // The folder name is carried by the video, the subtitle file and the output alike.
    const auto folder = make_folder(GetParam().folder);
    const auto video = folder / (std::string(GetParam().folder) + ".mp4");
    ASSERT_EQ(make_test_video(video, true, 1.0), "");
    const auto srt = folder / "subtitles.fr.srt";
    write_srt(srt);
    const auto output = folder / "video_subbed.mp4";

    // Success shows the paths reached FFmpeg as whole arguments. The changed bottom rows show the
    // filter read the subtitle path literally instead of splitting it at its punctuation.
    ASSERT_EQ(burn_subtitles(system_ffmpeg(), video, srt, output), Outcome{});
    const auto source = grey_frame(video, 0.5);
    const auto burnt = grey_frame(output, 0.5);
    ASSERT_FALSE(source.empty() || burnt.empty());
    EXPECT_GT(changed_pixels(source, burnt, media_height * 3 / 4, media_height), 100);
}

// Each name carries characters that are special to the filter syntax or to path handling.
// AllAtOnce combines several of them.
INSTANTIATE_TEST_SUITE_P(Table, TrickyNames,
                         ::testing::Values(NameCase{"Apostrophe", "l'été"}, NameCase{"Spaces", "with  spaces "},
                                           NameCase{"Colon", "10:30"}, NameCase{"Comma", "a, b"},
                                           NameCase{"Brackets", "[brackets]"}, NameCase{"NonAscii", "Réunion ÆØÅ ü"},
                                           NameCase{"Equals", "x=y"}, NameCase{"Semicolon", "semi;colon"},
                                           NameCase{"Backslash", R"(back\slash)"}, NameCase{"Percent", "50%"},
                                           NameCase{"AllAtOnce", "it's [a], b:c=d; é"}));

} // namespace
} // namespace corvellan::ffmpeg
