#include "ffmpeg/invocations.hpp"

#include "ffmpeg/filter_escaping.hpp"
#include "ffmpeg/written_output.hpp"
#include "platform/log/log.hpp"
#include "platform/os/child_process.hpp"
#include "platform/os/paths.hpp"

#include <optional>
#include <system_error>

namespace corvellan::ffmpeg {
namespace {

std::optional<std::string> utf8_text(const std::filesystem::path& path) {
    if (!platform::is_valid_utf8(path.native())) return std::nullopt;
    return path.native();
}

// Runs FFmpeg; `failure` builds the step's own variant from the text.
Outcome run(const std::filesystem::path& ffmpeg, const std::vector<std::string>& arguments,
            types::AppError (*failure)(std::string), std::stop_token stop) {
    auto exit_code = platform::run_child_process(ffmpeg, arguments, std::move(stop));
    if (!exit_code) return std::unexpected(failure("Failed to execute FFmpeg: " + exit_code.error().outermost()));
    if (*exit_code != 0) return std::unexpected(failure("FFmpeg process failed"));
    return {};
}

// An exit code of 0 with an output that is not there or not whole is a failed run all the same;
// the reason goes to the log, since the page's text stays that of a failed run.
Outcome written(const platform::Result<void>& checked, types::AppError (*failure)(std::string)) {
    if (checked) return {};
    log::warn(log::target::ffmpeg, "FFmpeg ended with success, but {}", checked.error().describe());
    return std::unexpected(failure("FFmpeg process failed"));
}

} // namespace

std::vector<std::string> extract_audio_arguments(const std::string& video, const std::string& audio) {
    return {"-y", "-i", video, "-ar", "16000", "-ac", "1", "-map", "0:a:0", "-c:a", "flac", audio};
}

std::vector<std::string> burn_subtitles_arguments(const std::string& video, const std::string& srt,
                                                  const std::string& output) {
    return {"-y", "-i", video, "-vf", subtitles_filter(srt), "-c:a", "copy", output};
}

std::vector<std::string> copy_video_arguments(const std::string& video, const std::string& output) {
    return {"-y", "-i", video, "-c:a", "copy", output};
}

Outcome extract_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                      const std::filesystem::path& audio, std::stop_token stop) {
    log::info(log::target::ffmpeg, "🎵 Extracting audio...");
    const auto video_text = utf8_text(video);
    const auto audio_text = utf8_text(audio);
    if (!video_text || !audio_text) return std::unexpected(types::AppError::InvalidUtf8Path());

    if (auto ran = run(ffmpeg, extract_audio_arguments(*video_text, *audio_text),
                       &types::AppError::AudioExtractionFailed, std::move(stop));
        !ran)
        return ran;
    // Only there and not empty: a FLAC stream has no index to test, and even a silent one holds
    // its header.
    if (auto ran = written(check_written_file(audio), &types::AppError::AudioExtractionFailed); !ran) return ran;
    log::info(log::target::ffmpeg, "✅ Audio extracted: {}", *audio_text);
    return {};
}

Outcome burn_subtitles(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                       const std::filesystem::path& srt, const std::filesystem::path& output, std::stop_token stop) {
    log::info(log::target::ffmpeg, "🔥 Burning subtitles...");
    const auto video_text = utf8_text(video);
    const auto srt_text = utf8_text(srt);
    const auto output_text = utf8_text(output);
    if (!video_text || !srt_text || !output_text) return std::unexpected(types::AppError::InvalidUtf8Path());

    std::error_code code;
    const bool no_cues = std::filesystem::file_size(srt, code) == 0 && !code;
    const auto arguments = no_cues ? copy_video_arguments(*video_text, *output_text)
                                   : burn_subtitles_arguments(*video_text, *srt_text, *output_text);
    auto ran = run(ffmpeg, arguments, &types::AppError::SubtitleBurnFailed, std::move(stop));
    if (ran) ran = written(check_written_mp4(output), &types::AppError::SubtitleBurnFailed);
    if (!ran) {
        // A half-written video would pass for the result; what FFmpeg could not finish goes.
        std::filesystem::remove(output, code);
        return ran;
    }
    log::info(log::target::ffmpeg, "✅ Video with subtitles: {}", *output_text);
    return {};
}

} // namespace corvellan::ffmpeg
