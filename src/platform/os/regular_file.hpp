#pragma once

#include "platform/error/error.hpp"
#include "platform/os/file_descriptor.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace corvellan::platform {

// The text for a path that holds something other than a regular file.
inline constexpr std::string_view not_a_file_text = "not a file";

// Opens a regular file for reading. Anything else at the path fails with `not_a_file_text`: a
// folder has no bytes, a pipe, a socket or a device could keep its reader waiting forever, and a
// link is not followed, as the path is one whose links were resolved and checked already (a link
// found there now was put there since). The open itself never waits (a pipe without a writer would
// hold it). Nothing when no file is there; other failures carry the system's error text.
Result<std::optional<FileDescriptor>> open_regular_file(const std::filesystem::path& path);

// Everything from the descriptor's position to its end, resuming after interrupted reads.
Result<std::string> read_to_end(const FileDescriptor& file);

// Succeeds when `path` names a regular file or nothing; anything else there (a folder, a pipe, a
// socket, a device, a link) fails with `not_a_file_text`, so that a write that replaces the file
// never replaces one of those by a file.
Result<void> expect_file_or_nothing(const std::filesystem::path& path);

} // namespace corvellan::platform
