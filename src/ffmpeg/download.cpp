/*
 * Downloads the FFmpeg archive into memory, checks its SHA-256 and hands the bytes to
 * unpack_ffmpeg. The chunk loop feeds DownloadProgress, which produces a log line each time the
 * count reaches or passes a multiple of 5 MiB. The digest is checked only after the whole body has
 * arrived, so a stopped or broken transfer never reaches the unpacking. Failures up to the
 * answer's head become ApiRequestFailed; failures after it become FfmpegInstallFailed or
 * FfmpegChecksumMismatch.
 */
#include "ffmpeg/download.hpp"

#include "ffmpeg/unpack.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/http/http.hpp"
#include "platform/log/log.hpp"
#include "platform/memory/byte_buffer.hpp"
#include "platform/text/ascii_case.hpp"

#include <fmt/format.h>

namespace corvellan::ffmpeg {
namespace {

constexpr std::uint64_t mebibyte = 1'048'576;
constexpr std::uint64_t progress_step = 5 * mebibyte;

#ifdef _WIN32
constexpr std::string_view build_platform = "Windows";
#else
constexpr std::string_view build_platform = "Linux";
#endif

double in_megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(mebibyte); }

// The configured digest may be written in either case; anything else never matches.
bool digest_matches(const std::string& actual, std::string_view expected) {
    // An empty expected digest never matches. Only the configured side is lower-cased, so "AB12"
    // matches a computed "ab12".
    return !expected.empty() && platform::ascii_lower(expected) == actual;
}

} // namespace

platform::Error to_api_request_failed(platform::Error error) {
    return types::recorded_as(&types::AppError::ApiRequestFailed, std::move(error));
}

std::uint8_t saturating_percent(double value) {
    // The negated test also catches NaN, because every comparison with NaN is false.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<std::uint8_t>(value);
}

std::string DownloadProgress::size_line() const {
    return fmt::format("📦 Download size: {:.1f} MB", in_megabytes(total_));
}

std::optional<std::string> DownloadProgress::add(std::uint64_t chunk_length) {
    downloaded_ += chunk_length;
    // The remainder is how far the count now stands past the last multiple of 5 MiB. If it is at
    // least the chunk's length, the chunk began after that multiple and crossed none. Example:
    // going from 4.9 to 5.1 MiB leaves a remainder of 0.1 MiB, less than the 0.2 MiB chunk, so a
    // line is logged.
    if (downloaded_ % progress_step >= chunk_length) return std::nullopt;
    // With no announced length, total_ is 0 and the division gives infinity, which
    // saturating_percent turns into 255.
    const double percent = static_cast<double>(downloaded_) / static_cast<double>(total_) * 100.0;
    return fmt::format("📥 Downloaded: {}% ({:.1f} MB / {:.1f} MB)", saturating_percent(percent),
                       in_megabytes(downloaded_), in_megabytes(total_));
}

platform::Result<void> download_ffmpeg(const std::filesystem::path& destination, const DownloadSettings& settings) {
    log::info(log::target::ffmpeg, "📥 Downloading FFmpeg for {} (~80 MB)...", build_platform);
    log::info(log::target::ffmpeg, "⏳ This may take 1-2 minutes depending on your connection...");

    auto client = platform::http::Client::create();
    // Any failure before the answer's head, whether creating the client or sending the request, is
    // reported as ApiRequestFailed.
    if (!client) return platform::fail(to_api_request_failed(std::move(client.error())));
    platform::http::Request request;
    request.url = settings.url;
    request.options.stall_timeout = settings.stall_timeout;
    auto response = client->send(std::move(request), settings.stop);
    if (!response) return platform::fail(to_api_request_failed(std::move(response.error())));

    // The status is not examined: an error page is taken for the archive and fails the digest.
    DownloadProgress progress(response->content_length().value_or(0));
    log::info(log::target::ffmpeg, "{}", progress.size_line());

    platform::ByteBuffer archive;
    // Best effort: with the whole length reserved up front the buffer never moves; a length too
    // large to reserve is no error as long as the body itself fits.
    if (auto length = response->content_length()) archive.reserve(static_cast<std::size_t>(*length));
    for (;;) {
        auto chunk = response->next_chunk(settings.stop);
        if (!chunk)
            return platform::fail(types::recorded_as(&types::AppError::FfmpegInstallFailed, std::move(chunk.error()),
                                                     "Download failed: "));
        // An empty chunk marks the end of the body; an error result has already been handled
        // above.
        if (!*chunk) break;
        if (!archive.append(**chunk))
            return platform::fail(
                types::to_error(types::AppError::FfmpegInstallFailed("Download failed: out of memory")));
        if (auto line = progress.add((*chunk)->size())) log::info(log::target::ffmpeg, "{}", *line);
    }
    log::info(log::target::ffmpeg, "✅ Download complete! Verifying integrity...");

    // If the hash itself cannot be computed, it is reported as a checksum mismatch, the same as a
    // wrong digest.
    auto digest = platform::sha256_hex(archive.bytes());
    if (!digest || !digest_matches(*digest, settings.digest))
        return platform::fail(types::to_error(types::AppError::FfmpegChecksumMismatch()));

    log::info(log::target::ffmpeg, "✅ Extracting FFmpeg...");
    return unpack_ffmpeg(archive.bytes(), destination);
}

} // namespace corvellan::ffmpeg
