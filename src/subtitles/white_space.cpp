#include "subtitles/white_space.hpp"

#include "platform/text/utf8.hpp"

namespace corvellan::subtitles {

// A malformed byte decodes as itself, one byte long, so a cue's words are still found around it.
std::size_t character_length(std::string_view text, std::size_t at) {
    return platform::decode_utf8_at(text, at).length;
}

std::size_t white_space_length(std::string_view text, std::size_t at) {
    const auto character = platform::decode_utf8_at(text, at);
    return platform::is_unicode_white_space(character.code_point) ? character.length : 0;
}

std::string_view trim_white_space(std::string_view text) { return platform::trim_unicode_white_space(text); }

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

} // namespace corvellan::subtitles
