#pragma once

#include "config/build_settings.hpp"
#include "lib/contract/app_handle.hpp"
#include "lib/contract/app_state.hpp"
#include "platform/error/error.hpp"
#include "types/records.hpp"

#include <cstdint>
#include <ctime>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvellan::lib {

// What the page asks of one run.
struct ProcessRequest {
    // Used unchanged as a file path; a relative one resolves against the working folder.
    std::string video_path;
    std::string api_key;
    bool generate_srt = false;
    bool generate_vtt = false;
    bool enable_burn_in = false;
};

// The largest video accepted, in bytes (2 GiB).
inline constexpr std::uint64_t max_video_bytes = 2'147'483'648ULL;

// Turns one video into a job folder under the application data folder: audio extraction, the
// transcription, the translation of every segment and the files asked for, emitting
// "processing-stage" at the start of each stage. The error's outermost message is the final text
// for the page.
// The temporary audio folder is gone on every way out; the job folder stays with what was written.
// A stop request ends the run at the step it is in (FFmpeg, a transfer, a wait), with the same
// clean-up as any failure.
platform::Result<types::ProcessingResult> process_video(const ProcessRequest& request, AppState& state, AppHandle& app,
                                                        const config::BuildSettings& settings,
                                                        std::stop_token stop = {});

// Emits "processing-stage"; a failed emit is dropped.
void emit_progress(AppHandle& app, std::string_view stage, std::uint8_t progress, std::string_view message);

// "%Y%m%d_%H%M%S" of a local date and time.
std::string format_job_timestamp(const std::tm& local_time);

// Makes a job folder under `output` that no other run uses: `name` itself, or, when that is taken,
// `name` with the first free suffix "_2", "_3", ... Two runs of one video in the same second would
// otherwise write into one folder at once. The error's outermost message is the text for the page.
platform::Result<std::filesystem::path> create_job_folder(const std::filesystem::path& output, const std::string& name);

// The video's file name without its last extension ("archive.tar.gz" gives "archive.tar", ".mp4"
// stays ".mp4"), or "video" when there is no file name or it is not valid UTF-8.
std::string job_folder_stem(const std::filesystem::path& video);

} // namespace corvellan::lib
