/*
 * Makes FFmpeg available while holding one process-wide mutex. It checks the program's own copy
 * first, then the search path, and only then creates the bin folder and downloads. Holding the
 * lock across the whole check-and-download means a concurrent caller waits, then finds the file
 * the first caller wrote.
 */
#include "ffmpeg/install.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/os/paths.hpp"

#include <mutex>
#include <system_error>

namespace corvellan::ffmpeg {
namespace {

std::mutex& installation_mutex() {
    // A function-local static is constructed once, safely across threads, on first use.
    static std::mutex mutex;
    return mutex;
}

} // namespace

platform::Result<std::filesystem::path> provision_ffmpeg(const DownloadSettings& settings) {
    const std::lock_guard one_at_a_time(installation_mutex());
    auto install_path = ffmpeg_install_path();
    if (!install_path) return platform::fail(install_path.error());
    // The program's own copy wins over any FFmpeg on the search path.
    if (platform::path_exists(*install_path)) return *install_path;
    if (auto on_search_path = find_ffmpeg_in_path()) return *on_search_path;

    if (!install_path->has_parent_path()) return platform::fail("Invalid FFmpeg path");
    std::error_code error;
    std::filesystem::create_directories(install_path->parent_path(), error);
    // The folder must exist before the download, because the unpacking writes beside the
    // destination.
    if (error) return platform::fail(platform::Error::from_system(error).add_context("Failed to create bin directory"));

    if (auto downloaded = download_ffmpeg(*install_path, settings); !downloaded) return platform::propagate(downloaded);
    return *install_path;
}

} // namespace corvellan::ffmpeg
