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

// An SRT reader takes any line holding "-->" for a cue's timing, even inside a cue's text, and
// starts a cue of its own there. Shortening the arrow until none is left can form no new one.
void append_without_arrows(std::string& out, std::string_view line) {
    std::string safe(line);
    for (auto at = safe.find("-->"); at != std::string::npos; at = safe.find("-->", at == 0 ? 0 : at - 1))
        safe.erase(at, 1);
    out += safe;
}

using LineWriter = void (*)(std::string&, std::string_view);

std::string without_blank_lines(std::string_view text, LineWriter append_line) {
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto end = text.find_first_of("\r\n", at);
        const auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!is_blank(line)) {
            if (!out.empty()) out += '\n';
            append_line(out, line);
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    return out;
}

} // namespace

std::string srt_cue_text(std::string_view wrapped) { return without_blank_lines(wrapped, &append_without_arrows); }

std::string vtt_cue_text(std::string_view wrapped) { return without_blank_lines(wrapped, &append_escaped); }

} // namespace corvellan::subtitles
