#pragma once

#include "platform/error/error.hpp"

namespace corvellan::ffmpeg {

// Deletes the program's own FFmpeg copy when there is one; a copy on the search path is never
// touched, and the folders stay. Only a file, or a link in its place, is deleted: a folder, a
// named pipe, a socket or a device at the install path fails with "Failed to remove FFmpeg binary"
// and stays as it is.
platform::Result<void> remove_installed_ffmpeg();

} // namespace corvellan::ffmpeg
