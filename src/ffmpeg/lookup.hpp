#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <optional>

namespace corvellan::ffmpeg {

// The file name of the FFmpeg executable on this platform ("ffmpeg.exe" on Windows, "ffmpeg" elsewhere).
std::string ffmpeg_file_name();

// The program's own copy: roaming folder / "Corvellan" / "bin" / the executable name. Fails with
// "Failed to get config directory" when the roaming folder cannot be determined.
platform::Result<std::filesystem::path> ffmpeg_install_path();

// The first search-path folder that holds the executable, joined with its name.
std::optional<std::filesystem::path> find_ffmpeg_in_path();

// The own copy when it is there, else the search path's. Never gives its error.
platform::Result<std::optional<std::filesystem::path>> find_ffmpeg();

} // namespace corvellan::ffmpeg
