#pragma once

#include "types/app_error.hpp"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace corvellan::ffmpeg {

using Outcome = std::expected<void, types::AppError>;

// The argument lists, without the program itself. Each path is passed as its text.
std::vector<std::string> extract_audio_arguments(const std::string& video, const std::string& audio);
std::vector<std::string> burn_subtitles_arguments(const std::string& video, const std::string& srt,
                                                  const std::string& output);
// The burn-in's encoding without the subtitles filter, for an SRT file without cues: FFmpeg refuses
// to draw an empty one, and a video without speech still gets its copy.
std::vector<std::string> copy_video_arguments(const std::string& video, const std::string& output);

// Writes the video's first audio stream as 16 kHz mono FLAC. Waits for FFmpeg to end and looks at
// its exit code and at the file it was asked to write (there and not empty); FFmpeg's messages go
// to our standard streams. A path that is not valid UTF-8 gives InvalidUtf8Path before anything
// starts; the executable's own path is used as it is. A stop request ends FFmpeg, which then
// counts as a failed run.
Outcome extract_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                      const std::filesystem::path& audio, std::stop_token stop = {});

// Draws the SRT file onto the video and writes a new MP4 file with the audio copied; an empty SRT
// file gives the same encoding with nothing drawn. An exit code of 0 counts only when the MP4 is
// whole (see check_written_mp4). A failed or stopped run removes its partial output.
Outcome burn_subtitles(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                       const std::filesystem::path& srt, const std::filesystem::path& output,
                       std::stop_token stop = {});

} // namespace corvellan::ffmpeg
