#include "ffmpeg/remove.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/log/log.hpp"
#include "platform/os/files.hpp"
#include "platform/os/paths.hpp"

namespace corvellan::ffmpeg {

platform::Result<void> remove_installed_ffmpeg() {
    auto install_path = ffmpeg_install_path();
    if (!install_path) return platform::fail(install_path.error());
    if (!platform::path_exists(*install_path)) return {};
    if (auto removed = platform::remove_file(*install_path); !removed)
        return platform::fail(std::move(removed.error()).add_context("Failed to remove FFmpeg binary"));
    log::info(log::target::ffmpeg, "✅ FFmpeg uninstalled");
    return {};
}

} // namespace corvellan::ffmpeg
