#include "ffmpeg/remove.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/log/log.hpp"
#include "platform/os/files.hpp"
#include "platform/os/paths.hpp"

#include <string_view>
#include <system_error>

namespace corvellan::ffmpeg {
namespace {

// What stands at the install path when it is not something to delete as the program's own copy.
std::string_view not_a_copy(std::filesystem::file_type type) {
    using enum std::filesystem::file_type;
    switch (type) {
    case regular:
    case symlink:
        return {};
    case directory:
        return "a folder";
    case fifo:
        return "a named pipe";
    case socket:
        return "a socket";
    case block:
    case character:
        return "a device";
    default:
        return "not a regular file";
    }
}

} // namespace

platform::Result<void> remove_installed_ffmpeg() {
    auto install_path = ffmpeg_install_path();
    if (!install_path) return platform::fail(install_path.error());
    if (!platform::path_exists(*install_path)) return {};
    // Only a file goes, or a link put in its place (the link, never what it points at). A pipe or a
    // socket there is no copy of FFmpeg and may be another program's; a folder may hold anything.
    std::error_code code;
    const auto entry = std::filesystem::symlink_status(*install_path, code);
    if (const auto kind = not_a_copy(entry.type()); !code && !kind.empty())
        return platform::fail(platform::Error(std::string(kind)).add_context("Failed to remove FFmpeg binary"));
    if (auto removed = platform::remove_file(*install_path); !removed)
        return platform::fail(std::move(removed.error()).add_context("Failed to remove FFmpeg binary"));
    log::info(log::target::ffmpeg, "✅ FFmpeg uninstalled");
    return {};
}

} // namespace corvellan::ffmpeg
