#pragma once

#include "platform/error/error.hpp"
#include "platform/http/http.hpp"
#include "types/app_error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace corvellan::ffmpeg {

struct DownloadSettings {
    // The archive's address.
    std::string url;
    // The archive's SHA-256, lower-case hex; when empty no archive matches.
    std::string digest;
    // A transfer that receives nothing for this long fails as a broken body (or, before the
    // answer's head, as a failed request) instead of hanging the installation for good.
    std::chrono::seconds stall_timeout{platform::http::download_stall_timeout};
    // Ends the download where it stands; nothing is written then.
    std::stop_token stop;
};

// Downloads the archive at the settings' address into memory, checks its SHA-256 against their
// digest and unpacks the executable to `destination`. Progress goes to the log.
// A failure's outermost message is the display text of its `AppError` (Download failed, checksum
// mismatch, ...); the causes stay beneath it.
platform::Result<void> download_ffmpeg(const std::filesystem::path& destination, const DownloadSettings& settings);

// A failure of the HTTP client up to the answer's head.
platform::Error to_api_request_failed(platform::Error error);

// The percentage of a progress line: truncated toward zero, below 0 (and not-a-number) as 0,
// above 255 as 255; so a download without an announced length shows 255.
std::uint8_t saturating_percent(double value);

// The download's counters and log lines.
class DownloadProgress {
public:
    explicit DownloadProgress(std::uint64_t total) : total_(total) {}

    // "📦 Download size: 12.0 MB" for the announced length (0 when none).
    [[nodiscard]] std::string size_line() const;
    // Counts a chunk; answers the line to log when it reached or crossed a multiple of 5 MiB.
    std::optional<std::string> add(std::uint64_t chunk_length);

    [[nodiscard]] std::uint64_t downloaded() const { return downloaded_; }

private:
    std::uint64_t total_;
    std::uint64_t downloaded_ = 0;
};

} // namespace corvellan::ffmpeg
