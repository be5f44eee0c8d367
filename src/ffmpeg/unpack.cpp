#include "ffmpeg/unpack.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/log/log.hpp"
#include "platform/os/files.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/zip/zip_reader.hpp"

#include <array>

namespace corvellan::ffmpeg {
namespace {

constexpr std::size_t copy_piece = 8192;

std::expected<void, types::AppError> copy_entry(platform::ZipEntryReader& entry,
                                                const std::filesystem::path& destination) {
    auto file = platform::PartialFile::create(destination);
    if (!file) return std::unexpected(to_install_failed(file.error()));
    std::array<std::uint8_t, copy_piece> piece{};
    for (;;) {
        auto count = entry.read(piece);
        if (!count) return std::unexpected(to_install_failed(count.error()));
        if (*count == 0) break;
        if (auto written = file->write(std::span(piece).first(*count)); !written)
            return std::unexpected(to_install_failed(written.error()));
    }
    if (auto committed = file->commit(true); !committed) return std::unexpected(to_install_failed(committed.error()));
    return {};
}

} // namespace

bool is_ffmpeg_entry(std::string_view name) {
    const std::string lower = platform::to_lower(name);
    return lower.ends_with(ffmpeg_file_name()) && !lower.contains("doc");
}

types::AppError to_install_failed(const platform::Error& error) {
    return types::AppError::FfmpegInstallFailed(error.outermost());
}

std::expected<void, types::AppError> unpack_ffmpeg(std::span<const std::uint8_t> archive,
                                                   const std::filesystem::path& destination) {
    auto zip = platform::ZipArchive::open(archive);
    if (!zip)
        return std::unexpected(
            types::AppError::FfmpegInstallFailed("ZIP extraction failed: " + zip.error().outermost()));
    for (std::size_t index = 0; index < zip->size(); ++index) {
        auto entry = zip->open_entry(index);
        if (!entry) return std::unexpected(types::AppError::FfmpegInstallFailed(entry.error().outermost()));
        if (!is_ffmpeg_entry(entry->entry().name)) continue;
        if (auto copied = copy_entry(*entry, destination); !copied) return copied;
        log::info(log::target::ffmpeg, "✅ FFmpeg installed successfully");
        return {};
    }
    return std::unexpected(types::AppError::FfmpegInstallFailed("FFmpeg executable not found in archive"));
}

} // namespace corvellan::ffmpeg
