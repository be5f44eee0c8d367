#include "subtitles/cue_text.hpp"

#include "subtitles/white_space.hpp"

namespace corvellan::subtitles {
namespace {

void append_escaped(std::string& out, std::string_view line) {
    for (char c : line) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

std::string without_blank_lines(std::string_view text, bool escape) {
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto end = text.find_first_of("\r\n", at);
        const auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!is_blank(line)) {
            if (!out.empty()) out += '\n';
            if (escape)
                append_escaped(out, line);
            else
                out += line;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    return out;
}

} // namespace

std::string srt_cue_text(std::string_view wrapped) { return without_blank_lines(wrapped, false); }

std::string vtt_cue_text(std::string_view wrapped) { return without_blank_lines(wrapped, true); }

} // namespace corvellan::subtitles
