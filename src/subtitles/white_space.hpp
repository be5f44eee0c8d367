#pragma once

#include <cstddef>
#include <string_view>

namespace corvellan::subtitles {

// Length in bytes of the Unicode White_Space character that starts `text` at `at`, or 0 when the
// character there is not white space. French typography puts no-break spaces (U+00A0, U+202F)
// before "?", "!" and ":", so these must count as spaces or a cue could never wrap there.
std::size_t white_space_length(std::string_view text, std::size_t at);

// Length in bytes of the UTF-8 character that starts at `at`; a malformed byte counts as one.
std::size_t character_length(std::string_view text, std::size_t at);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// True when the text holds nothing but Unicode White_Space (or nothing at all).
bool is_blank(std::string_view text);

} // namespace corvellan::subtitles
