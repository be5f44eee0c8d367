#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::testing {

// The FFmpeg that the setup installs, found on the search path, and its ffprobe beside it.
std::filesystem::path system_ffmpeg();
std::filesystem::path system_ffprobe();

inline constexpr int media_width = 320;
inline constexpr int media_height = 240;

// Makes a short H.264 MP4 from FFmpeg's test pattern, with a 440 Hz tone unless `with_audio` is
// false. Answers an empty text on success, else what went wrong.
std::string make_test_video(const std::filesystem::path& output, bool with_audio = true, double seconds = 3.0);

struct AudioStream {
    std::string codec;
    int sample_rate = 0;
    int channels = 0;
};
// The first audio stream as ffprobe sees it, or nothing when it has none or cannot read the file.
std::optional<AudioStream> probe_audio(const std::filesystem::path& media);

// The frame shown at `seconds`, as media_width x media_height grey bytes (empty on failure).
std::vector<std::uint8_t> grey_frame(const std::filesystem::path& video, double seconds);

// How many pixels of rows [first_row, last_row) differ by more than a re-encoding can explain.
int changed_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int first_row, int last_row);

} // namespace corvellan::testing
