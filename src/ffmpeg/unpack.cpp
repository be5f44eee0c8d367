/*
 * Finds the FFmpeg executable inside an in-memory ZIP archive and copies it to disk in pieces
 * through a PartialFile. Entries are opened in archive order, and the first whose name passes
 * is_ffmpeg_entry is copied. The loop returns right after that entry, so any later matching
 * entries are ignored. If no entry matches, the unpacking fails with "FFmpeg executable not found
 * in archive".
 */
#include "ffmpeg/unpack.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/log/log.hpp"
#include "platform/os/files.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/zip/zip_reader.hpp"

#include <array>

namespace corvellan::ffmpeg {
namespace {

// The size of the stack buffer each read fills, 8 KiB, so the entry is never held whole a second
// time.
constexpr std::size_t copy_piece = 8192;

platform::Result<void> copy_entry(platform::ZipEntryReader& entry, const std::filesystem::path& destination) {
    auto file = platform::PartialFile::create(destination);
    if (!file) return platform::fail(to_install_failed(std::move(file.error())));
    std::array<std::uint8_t, copy_piece> piece{};
    for (;;) {
        auto count = entry.read(piece);
        if (!count) return platform::fail(to_install_failed(std::move(count.error())));
        // A read that returns zero bytes marks the end of the entry.
        if (*count == 0) break;
        if (auto written = file->write(std::span(piece).first(*count)); !written)
            return platform::fail(to_install_failed(std::move(written.error())));
    }
    // Only after every piece has been written does commit give the file the destination's name.
    // Any earlier return leaves the temporary file uncommitted.
    if (auto committed = file->commit(true); !committed)
        return platform::fail(to_install_failed(std::move(committed.error())));
    return {};
}

} // namespace

bool is_ffmpeg_entry(std::string_view name) {
    const std::string lower = platform::to_lower(name);
    // Example: "bin/FFMPEG" matches "ffmpeg" after lower-casing, while any name containing "doc"
    // is skipped even if it ends with the executable's name.
    return lower.ends_with(ffmpeg_file_name()) && !lower.contains("doc");
}

platform::Error to_install_failed(platform::Error error) {
    return types::recorded_as(&types::AppError::FfmpegInstallFailed, std::move(error));
}

platform::Result<void> unpack_ffmpeg(std::span<const std::uint8_t> archive, const std::filesystem::path& destination) {
    auto zip = platform::ZipArchive::open(archive);
    if (!zip)
        return platform::fail(types::recorded_as(&types::AppError::FfmpegInstallFailed, std::move(zip.error()),
                                                 "ZIP extraction failed: "));
    for (std::size_t index = 0; index < zip->size(); ++index) {
        auto entry = zip->open_entry(index);
        // An entry that fails to open ends the whole unpacking, even if the executable comes later
        // in the archive.
        if (!entry) return platform::fail(to_install_failed(std::move(entry.error())));
        if (!is_ffmpeg_entry(entry->entry().name)) continue;
        if (auto copied = copy_entry(*entry, destination); !copied) return copied;
        log::info(log::target::ffmpeg, "✅ FFmpeg installed successfully");
        return {};
    }
    return platform::fail(
        types::to_error(types::AppError::FfmpegInstallFailed("FFmpeg executable not found in archive")));
}

} // namespace corvellan::ffmpeg
