#include "lib/pipeline.hpp"

#include "ffmpeg/invocations.hpp"
#include "groq/groq_client.hpp"
#include "groq/parallel_translation.hpp"
#include "groq/transcribe.hpp"
#include "platform/log/log.hpp"
#include "platform/os/local_time.hpp"
#include "platform/os/paths.hpp"
#include "platform/os/temporary_folder.hpp"
#include "subtitles/writers.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <system_error>

namespace corvellan::lib {
namespace {

using platform::fail;
using platform::prefixed;

// "<step> failed: <cause>": the page's text for a step of the run that did not complete. The
// cause's chain stays beneath it.
std::unexpected<platform::Error> step_failed(std::string_view step, platform::Error cause) {
    return fail(prefixed(std::move(cause), fmt::format("{} failed: ", step)));
}
std::unexpected<platform::Error> step_failed(std::string_view step, const types::AppError& cause) {
    return step_failed(step, platform::Error(cause.message()));
}

// "Failed to create <what>: <cause>": the page's text for something the run could not set up.
std::unexpected<platform::Error> not_created(std::string_view what, platform::Error cause) {
    return fail(prefixed(std::move(cause), fmt::format("Failed to create {}: ", what)));
}

constexpr double bytes_per_megabyte = 1'048'576.0;
constexpr double bytes_per_gigabyte = 1'073'741'824.0;
// Past this many runs of one video in one second, something else is wrong.
constexpr int max_job_folder_suffix = 10'000;

struct Stage {
    std::string_view name;
    std::uint8_t progress;
    std::string_view message;
};

constexpr Stage extracting_audio{"extracting_audio", 10, "Extracting audio from video..."};
constexpr Stage transcribing{"transcribing", 30, "Transcribing audio with Whisper..."};
constexpr Stage translating{"translating", 60, "Translating EN→FR..."};
constexpr Stage generating_subtitles{"generating_subtitles", 80, "Generating subtitle files..."};
constexpr Stage burning_subtitles{"burning_subtitles", 90, "Burning subtitles into video..."};
constexpr Stage done{"done", 100, "Processing complete!"};

void emit(AppHandle& app, const Stage& stage) { emit_progress(app, stage.name, stage.progress, stage.message); }

std::optional<std::string> display(bool asked, const std::filesystem::path& path) {
    if (!asked) return std::nullopt;
    return platform::path_to_display_text(path);
}

// The whole chain, from the page's text down to the system's: "SRT generation failed: Failed to
// create SRT file: Too many open files". A step's text repeats its cause's outermost message after
// its prefix, so a cause that its outer text already ends with is not written twice.
std::string cause_chain(const platform::Error& error) {
    const auto& chain = error.chain();
    std::string text = chain.back();
    for (auto outer = chain.rbegin(), inner = std::next(outer); inner != chain.rend(); ++outer, ++inner) {
        if (outer->ends_with(*inner)) continue;
        text += ": ";
        text += *inner;
    }
    return text;
}

} // namespace

void emit_progress(AppHandle& app, std::string_view stage, std::uint8_t progress, std::string_view message) {
    const types::ProcessingProgress payload{std::string(stage), progress, std::string(message)};
    (void)app.emit("processing-stage", payload.to_json());
}

platform::Result<std::filesystem::path> create_job_folder(const std::filesystem::path& output,
                                                          const std::string& name) {
    for (int suffix = 1; suffix <= max_job_folder_suffix; ++suffix) {
        auto candidate = output / (suffix == 1 ? name : fmt::format("{}_{}", name, suffix));
        std::error_code code;
        if (std::filesystem::create_directory(candidate, code)) return candidate;
        // Not created and no error: the folder was there already. A file of that name is taken too.
        if (code && code != std::errc::file_exists)
            return not_created("job directory", platform::Error::from_system(code));
    }
    return not_created("job directory", platform::Error::from_system(std::make_error_code(std::errc::file_exists)));
}

std::string format_job_timestamp(const std::tm& local_time) {
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local_time);
    return std::string(text, length);
}

std::string job_folder_stem(const std::filesystem::path& video) {
    const auto name = video.filename();
    if (name.empty() || name == "." || name == "..") return "video";
    const auto stem = name.stem().native();
    if (!platform::is_valid_utf8(stem)) return "video";
    return stem;
}

namespace {

platform::Result<types::ProcessingResult> run(const ProcessRequest& request, AppState& state, AppHandle& app,
                                              const config::BuildSettings& settings, std::stop_token stop) {
    std::optional<std::filesystem::path> ffmpeg_path = *state.ffmpeg_path.lock();
    if (!ffmpeg_path) return fail("FFmpeg not installed");

    // The system would read the path cut at its first NUL: another file than the one named.
    if (request.video_path.find('\0') != std::string::npos) return fail("Video file not found");
    const std::filesystem::path video(request.video_path);
    std::error_code code;
    const auto status = std::filesystem::status(video, code);
    if (code) return fail("Video file not found");
    if (!std::filesystem::is_regular_file(status)) return fail("Video path is not a file");
    const std::uint64_t length = std::filesystem::file_size(video, code);
    if (code) return fail(prefixed(platform::Error::from_system(code), "Cannot read file metadata: "));
    if (length > max_video_bytes)
        return fail(
            fmt::format("File too large: {:.1f} GB (max 2 GB)", static_cast<double>(length) / bytes_per_gigabyte));
    log::info(log::target::lib, "Processing video: {} ({:.1f} MB)", request.video_path,
              static_cast<double>(length) / bytes_per_megabyte);

    auto app_data = app.app_data_dir();
    if (!app_data) return fail(prefixed(std::move(app_data.error()), "App data dir unavailable: "));
    const auto output = *app_data / "output";
    if (!std::filesystem::create_directories(output, code) && code)
        return not_created("output directory", platform::Error::from_system(code));

    auto job =
        create_job_folder(output, job_folder_stem(video) + "_" +
                                      format_job_timestamp(platform::local_time(std::chrono::system_clock::now())));
    if (!job) return platform::propagate(job);

    auto temporary = platform::TemporaryFolder::create();
    if (!temporary) return not_created("temp directory", std::move(temporary.error()));

    const auto audio_path = temporary->path() / "audio.flac";
    const auto srt_path = *job / "subtitles.fr.srt";
    const auto vtt_path = *job / "subtitles.fr.vtt";
    const auto burnt_path = *job / "video_subbed.mp4";

    auto client = groq::GroqClient::create(request.api_key, settings.service_base_url);
    if (!client) return not_created("Groq client", std::move(client.error()));

    emit(app, extracting_audio);
    if (auto extracted = ffmpeg::extract_audio(*ffmpeg_path, video, audio_path, stop); !extracted)
        return step_failed("Audio extraction", extracted.error());

    emit(app, transcribing);
    auto transcription = groq::transcribe(*client, audio_path, stop);
    if (!transcription) return step_failed("Transcription", std::move(transcription.error()));
    auto segments = groq::to_transcript_segments(transcription->segments);

    temporary->remove();
    log::info(log::target::lib, "Temporary audio file cleaned up");

    emit(app, translating);
    auto translated = groq::translate_segments(*client, std::move(segments), {}, stop);
    if (!translated) return step_failed("Translation", std::move(translated.error()));

    if (request.generate_srt || request.generate_vtt || request.enable_burn_in) {
        emit(app, generating_subtitles);
        if (request.generate_srt || request.enable_burn_in) {
            if (auto written = subtitles::write_srt(*translated, srt_path); !written)
                return step_failed("SRT generation", std::move(written.error()));
        }
        if (request.generate_vtt) {
            if (auto written = subtitles::write_vtt(*translated, vtt_path); !written)
                return step_failed("VTT generation", std::move(written.error()));
        }
    }

    if (request.enable_burn_in) {
        emit(app, burning_subtitles);
        if (auto burnt = ffmpeg::burn_subtitles(*ffmpeg_path, video, srt_path, burnt_path, stop); !burnt)
            return step_failed("Subtitle burning", burnt.error());
    }

    emit(app, done);
    return types::ProcessingResult{
        .srt_path = display(request.generate_srt, srt_path),
        .vtt_path = display(request.generate_vtt, vtt_path),
        .video_path = display(request.enable_burn_in, burnt_path),
        .segments = std::move(*translated),
    };
}

} // namespace

platform::Result<types::ProcessingResult> process_video(const ProcessRequest& request, AppState& state, AppHandle& app,
                                                        const config::BuildSettings& settings, std::stop_token stop) {
    auto result = run(request, state, app, settings, std::move(stop));
    // The page shows only the outermost text; the causes beneath it (a full disk, too many open
    // files) are kept here, for whoever looks into a failed run. The path is the page's, so it is
    // quoted and escaped: whatever it holds stays on this one line.
    if (!result)
        log::warn(log::target::lib, "Processing failed for {:?}: {}", request.video_path, cause_chain(result.error()));
    return result;
}

} // namespace corvellan::lib
