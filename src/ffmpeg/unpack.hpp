#pragma once

#include "platform/error/error.hpp"
#include "types/app_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace corvellan::ffmpeg {

// Whether an archive entry is the FFmpeg executable: its full-Unicode lower-cased name ends with
// the platform's executable name and does not contain "doc".
bool is_ffmpeg_entry(std::string_view name);

// Unpacks the first entry that is the executable to `destination`, as an executable file. Every
// entry up to it must open (an encrypted or unsupported one ends the unpacking). The content goes
// to a temporary file beside the destination that takes its name only once the whole entry has
// been written and its CRC-32 has matched; on any failure it is removed.
// A failure's outermost message is the display text of its `AppError`, over its causes.
platform::Result<void> unpack_ffmpeg(std::span<const std::uint8_t> archive, const std::filesystem::path& destination);

// A file-system failure while unpacking.
platform::Error to_install_failed(platform::Error error);

} // namespace corvellan::ffmpeg
