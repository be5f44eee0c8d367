#include "subtitles/wrap.hpp"

#include "platform/text/utf8.hpp"
#include "subtitles/white_space.hpp"

#include <vector>

namespace corvellan::subtitles {
namespace {

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        if (const auto space = white_space_length(text, at); space != 0) {
            at += space;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && white_space_length(text, at) == 0) at += character_length(text, at);
        words.push_back(text.substr(begin, at - begin));
    }
    return words;
}

void append_word(std::string& line, std::string_view word) {
    if (!line.empty()) line += ' ';
    line += word;
}

// Cuts at byte max_line_bytes, moved back to the start of the character it falls into.
std::string cut_by_bytes(std::string_view text) {
    const std::size_t cut = platform::floor_to_character_boundary(text, max_line_bytes);
    std::string out(text.substr(0, cut));
    out += '\n';
    out += trim_white_space(text.substr(cut));
    return out;
}

} // namespace

std::string wrap_subtitle_text(std::string_view text) {
    const auto words = split_words(text);
    if (words.empty()) return {};
    if (text.size() <= max_line_bytes) return std::string(text);

    // The first half of the words always opens line 1, however wide; line 1 then takes words for
    // as long as they fit, and the first that does not starts line 2 with everything after it.
    const std::size_t half = words.size() / 2;
    std::string first;
    std::string second;
    bool on_second = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::size_t widened = first.size() + (first.empty() ? 0 : 1) + words[i].size();
        if (!on_second && (i < half || widened <= max_line_bytes)) {
            append_word(first, words[i]);
        } else {
            on_second = true;
            append_word(second, words[i]);
        }
    }

    if (first.size() > max_line_bytes || second.size() > max_line_bytes) return cut_by_bytes(text);
    if (second.empty()) return first;
    first += '\n';
    first += second;
    return first;
}

} // namespace corvellan::subtitles
