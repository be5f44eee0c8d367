#pragma once

#include "platform/error/error.hpp"
#include "types/records.hpp"

#include <filesystem>
#include <vector>

namespace corvellan::subtitles {

// Both writers create or truncate the file and write one cue per segment, its French text wrapped.
// Lines end in LF; no byte-order mark. When the file cannot be created the error is
// "Failed to create SRT file" (or VTT) over the system's error; when a write fails it is the
// system's error alone, and what was written stays on disk.
platform::Result<void> write_srt(const std::vector<types::TranslatedSegment>& segments,
                                 const std::filesystem::path& path);
// "WEBVTT", a blank line, then the cues without numbers.
platform::Result<void> write_vtt(const std::vector<types::TranslatedSegment>& segments,
                                 const std::filesystem::path& path);

} // namespace corvellan::subtitles
