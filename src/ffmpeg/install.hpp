#pragma once

#include "ffmpeg/download.hpp"
#include "platform/error/error.hpp"

#include <filesystem>

namespace corvellan::ffmpeg {

// Makes an FFmpeg executable available and answers its path: the program's own copy when it is
// there, else one on the search path, else a fresh download into the program's own folder. Fails
// at once when the program's folder cannot be determined. Installations run one at a time: a
// second one waits for the first and then finds what it installed.
platform::Result<std::filesystem::path> provision_ffmpeg(const DownloadSettings& settings);

} // namespace corvellan::ffmpeg
