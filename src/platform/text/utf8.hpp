#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvellan::platform {

// Appends the UTF-8 form of a code point (at most U+10FFFF; surrogates are not checked for).
void append_utf8(std::string& out, char32_t code_point);

struct Utf8Sequence {
    std::size_t length; // at least 1
    bool valid;
};

// The well-formed sequence at `at` (Unicode's table of well-formed byte sequences), or the maximal
// piece of one that is ill-formed there: the longest prefix that could still have begun a sequence.
// `at` must lie inside `bytes`.
Utf8Sequence scan_utf8(std::string_view bytes, std::size_t at);

// Whether the bytes are well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// The bytes with each maximal ill-formed piece replaced by one U+FFFD, as browsers decode.
std::string to_utf8_lossy(std::string_view bytes);

struct Utf8Character {
    char32_t code_point;
    std::size_t length; // at least 1
};

// The character at `at`, read by its lead byte's length and the continuation bytes that follow;
// overlong forms and surrogates are not rejected. A byte that does not begin such a sequence reads
// as itself, one byte long, so a scan always moves on. `at` must lie inside `text`.
Utf8Character decode_utf8_at(std::string_view text, std::size_t at);

// `at` moved back to the start of the character it falls into; the size of the text when past it.
std::size_t floor_to_character_boundary(std::string_view text, std::size_t at);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text without Unicode White_Space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

} // namespace corvellan::platform
