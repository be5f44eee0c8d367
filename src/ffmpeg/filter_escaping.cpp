#include "ffmpeg/filter_escaping.hpp"

namespace corvellan::ffmpeg {
namespace {

// The characters that FFmpeg's tokenizer strips from the ends of an unquoted value.
bool is_token_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::string escape_option_value(std::string_view value) {
    std::size_t first = 0;
    while (first < value.size() && is_token_space(value[first])) ++first;
    std::size_t last = value.size();
    while (last > first && is_token_space(value[last - 1])) --last;

    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' || c == '\'' || c == ':' || c == '=' || i < first || i >= last) out += '\\';
        out += c;
    }
    return out;
}

// Inside single quotes the graph parser takes everything literally up to the next quote, so a
// quote is written as: close, escaped quote, reopen.
std::string quote_for_graph(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string build(std::string_view path) { return "subtitles=" + quote_for_graph(escape_option_value(path)); }

} // namespace

std::string subtitles_filter_windows(std::string_view srt_path) {
    std::string forward(srt_path);
    for (char& c : forward)
        if (c == '\\') c = '/';
    return build(forward);
}

std::string subtitles_filter_posix(std::string_view srt_path) { return build(srt_path); }

std::string subtitles_filter(std::string_view srt_path) {
#ifdef _WIN32
    return subtitles_filter_windows(srt_path);
#else
    return subtitles_filter_posix(srt_path);
#endif
}

} // namespace corvellan::ffmpeg
