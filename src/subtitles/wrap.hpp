#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvellan::subtitles {

// The longest line a cue gets from the word split, in UTF-8 bytes.
inline constexpr std::size_t max_line_bytes = 42;

// Breaks a cue text into at most two lines. Short texts come back as they are; longer ones are
// dealt word by word onto two lines, and when a line would still be too long the text is cut by
// bytes on a character boundary instead. Never fails.
std::string wrap_subtitle_text(std::string_view text);

} // namespace corvellan::subtitles
