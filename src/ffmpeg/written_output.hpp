#pragma once

#include "platform/error/error.hpp"

#include <filesystem>

namespace corvellan::ffmpeg {

// FFmpeg's exit code does not prove that its output is there: FFmpeg 5.1 answers 0 when it could
// not write an MP4's index at the end ("Error writing trailer ... No space left on device"), and a
// program that exits 0 may have written nothing at all. These look at what was written; their
// errors say what is wrong, for the log.

// The path names a regular file (links followed) that holds at least one byte.
platform::Result<void> check_written_file(const std::filesystem::path& path);

// The same, and the file is a whole MP4: its top-level boxes follow each other exactly up to its
// last byte, and one of them is the index ("moov") without which nothing can play it.
platform::Result<void> check_written_mp4(const std::filesystem::path& path);

} // namespace corvellan::ffmpeg
