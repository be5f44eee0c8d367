/*
 * Locates FFmpeg. The program's own copy lives at the roaming app-data folder / Corvellan / bin;
 * otherwise each search-path folder is tried in order.
 */
#include "ffmpeg/lookup.hpp"

#include "platform/os/environment.hpp"
#include "platform/os/known_folders.hpp"
#include "platform/os/paths.hpp"

namespace corvellan::ffmpeg {

std::string ffmpeg_file_name() { return platform::executable_name("ffmpeg"); }

platform::Result<std::filesystem::path> ffmpeg_install_path() {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return platform::fail("Failed to get config directory");
    auto path = platform::join_path(*roaming, "Corvellan");
    path = platform::join_path(path, "bin");
    return platform::join_path(path, ffmpeg_file_name());
}

std::optional<std::filesystem::path> find_ffmpeg_in_path() {
    const auto value = platform::env_var("PATH");
    // An unset PATH gives no result rather than an error.
    if (!value) return std::nullopt;
    for (const auto& entry : platform::split_search_path(*value)) {
        auto candidate = platform::join_path(entry, ffmpeg_file_name());
        // Only existence is tested, and the first hit returns, so an earlier folder shadows later
        // ones.
        if (platform::path_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

platform::Result<std::optional<std::filesystem::path>> find_ffmpeg() {
    // An error from ffmpeg_install_path is dropped here, and the search path is tried instead; so
    // this never returns an error.
    if (auto own = ffmpeg_install_path(); own && platform::path_exists(*own)) return std::optional(*own);
    return find_ffmpeg_in_path();
}

} // namespace corvellan::ffmpeg
