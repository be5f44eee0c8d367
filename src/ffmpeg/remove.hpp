#pragma once

#include "platform/error/error.hpp"

namespace corvellan::ffmpeg {

// Deletes the program's own FFmpeg copy when there is one; a copy on the search path is never
// touched, and the folders stay.
platform::Result<void> remove_installed_ffmpeg();

} // namespace corvellan::ffmpeg
