/*
 * Helpers that drive the system's FFmpeg and ffprobe to make, probe and sample test media for the
 * invocation tests. Each helper starts a child process through run(), which gives an empty text on
 * success or a description otherwise. Probing and frame grabbing write into a fresh temporary
 * folder and read the result back with read_file. Grey frames are media_width by media_height
 * bytes, and changed_pixels compares two of them row by row.
 */
#include "invocations_media.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/os/child_process.hpp"
#include "platform/os/temporary_folder.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvellan::testing {
namespace {

// Both a failure to start the program and a non-zero exit count as errors. Only an exit code of 0
// yields the empty text that callers test with .empty().
std::string run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto exit_code = platform::run_child_process(program, arguments);
    if (!exit_code) return exit_code.error().describe();
    if (*exit_code != 0) return fmt::format("{} exited with {}", program.native(), *exit_code);
    return {};
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps raw frame bytes unaltered.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

// Aborts the whole test program instead of returning, so every test that needs FFmpeg stops at
// once when it is not installed.
std::filesystem::path system_ffmpeg() {
    auto found = ffmpeg::find_ffmpeg_in_path();
    if (!found) {
        std::fprintf(stderr, "ffmpeg is not on the search path; scripts/install-deps installs it\n");
        std::abort();
    }
    return *found;
}

std::filesystem::path system_ffprobe() { return system_ffmpeg().parent_path() / "ffprobe"; }

std::string make_test_video(const std::filesystem::path& output, bool with_audio, double seconds) {
    std::vector<std::string> arguments{
        "-v",       "error",
        "-nostdin", "-y",
        "-f",       "lavfi",
        "-i",       fmt::format("testsrc=size={}x{}:rate=10:duration={}", media_width, media_height, seconds)};
    // Adds a second lavfi input, a sine tone encoded as AAC. -shortest then ends the output at the
    // shorter of the two streams.
    if (with_audio) {
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", seconds), "-c:a", "aac"});
    }
    // The output path goes last, after all options.
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest", output.native()});
    return run(system_ffmpeg(), arguments);
}

std::optional<AudioStream> probe_audio(const std::filesystem::path& media) {
    auto scratch = platform::TemporaryFolder::create("corvellan-probe-");
    if (!scratch) return std::nullopt;
    const auto report = scratch->path() / "probe.txt";
    // ffprobe writes its report through -o to a file in the scratch folder. A failed run gives no
    // answer.
    if (!run(system_ffprobe(),
             {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
              "default=noprint_wrappers=1", "-o", report.native(), media.native()})
             .empty())
        return std::nullopt;
    std::istringstream lines(read_file(report));
    AudioStream stream;
    // Each report line is key=value. Lines without '=' are skipped, and atoi turns an unreadable
    // number into 0.
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const auto key = line.substr(0, equals);
        const auto value = line.substr(equals + 1);
        if (key == "codec_name")
            stream.codec = value;
        else if (key == "sample_rate")
            stream.sample_rate = std::atoi(value.c_str());
        else if (key == "channels")
            stream.channels = std::atoi(value.c_str());
    }
    // A file without an audio stream leaves the codec unset, which counts as no stream.
    if (stream.codec.empty()) return std::nullopt;
    return stream;
}

std::vector<std::uint8_t> grey_frame(const std::filesystem::path& video, double seconds) {
    auto scratch = platform::TemporaryFolder::create("corvellan-frame-");
    if (!scratch) return {};
    const auto raw = scratch->path() / "frame.raw";
    // -ss before -i seeks to the requested time. One frame is then written as raw 8-bit grey
    // bytes.
    if (!run(system_ffmpeg(), {"-v", "error", "-nostdin", "-y", "-ss", fmt::format("{}", seconds), "-i", video.native(),
                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", raw.native()})
             .empty())
        return {};
    const auto bytes = read_file(raw);
    // A 320x240 frame must be exactly 76800 bytes; any other size counts as failure.
    if (bytes.size() != static_cast<std::size_t>(media_width * media_height)) return {};
    return {bytes.begin(), bytes.end()};
}

int changed_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int first_row,
                   int last_row) {
    int changed = 0;
    for (int y = first_row; y < last_row; ++y) {
        for (int x = 0; x < media_width; ++x) {
            const auto at = static_cast<std::size_t>(y * media_width + x);
            // Only a difference above 60 grey levels counts, so re-encoding noise does not. For
            // example, 100 against 150 is unchanged, while 100 against 170 is changed.
            if (std::abs(int{a[at]} - int{b[at]}) > 60) ++changed;
        }
    }
    return changed;
}

} // namespace corvellan::testing
