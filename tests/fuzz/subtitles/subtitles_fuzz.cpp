// The subtitle writers and the wrapper: the bytes choose a list of cues (times of every kind,
// texts of valid UTF-8 as the service sends them). Both files must read back, the way subtitle
// players read them, as exactly the cues written: their count, their times, and the wrapped text
// lines with the blank ones left out (WebVTT's character references decoded). No blank line
// inside a cue, no carriage return, valid UTF-8 throughout; and the wrapper keeps its own rules.

#include "fuzz_check.hpp"
#include "platform/text/utf8.hpp"
#include "subtitles/cue_time.hpp"
#include "subtitles/wrap.hpp"
#include "subtitles/writers.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using corvellan::fuzz::require;
using corvellan::types::TranslatedSegment;
namespace platform = corvellan::platform;
namespace subtitles = corvellan::subtitles;

CORVELLAN_FUZZ_UNGUIDED bool is_blank(std::string_view line) {
    for (std::size_t at = 0; at < line.size();) {
        const auto character = platform::decode_utf8_at(line, at);
        if (!platform::is_unicode_white_space(character.code_point)) return false;
        at += character.length;
    }
    return true;
}

CORVELLAN_FUZZ_UNGUIDED std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

// An arrow inside a text would end the cue's text for an SRT reader, so a writer may shorten it;
// arrows of any length compare as one.
CORVELLAN_FUZZ_UNGUIDED std::string without_arrow_lengths(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '-') {
            std::size_t end = i;
            while (end < line.size() && line[end] == '-') ++end;
            if (end < line.size() && line[end] == '>') {
                out += "->";
                i = end;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

// The text lines a reader must find for one cue: the wrapped text's lines, blank ones left out.
CORVELLAN_FUZZ_UNGUIDED std::vector<std::string> expected_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : split_lines(subtitles::wrap_subtitle_text(text)))
        if (!is_blank(line)) lines.push_back(without_arrow_lengths(line));
    return lines;
}

CORVELLAN_FUZZ_UNGUIDED std::string decode_references(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        require(line[i] != '<' && line[i] != '>', "WebVTT text carries no raw angle bracket");
        if (line[i] != '&') {
            out += line[i];
            continue;
        }
        const auto rest = line.substr(i);
        if (rest.starts_with("&amp;")) {
            out += '&';
            i += 4;
        } else if (rest.starts_with("&lt;")) {
            out += '<';
            i += 3;
        } else if (rest.starts_with("&gt;")) {
            out += '>';
            i += 3;
        } else {
            require(false, "every & of a WebVTT text begins a character reference");
        }
    }
    return out;
}

enum class Format { Srt, Vtt };

// Reads the file the way players do: cues are separated by blank lines; an SRT cue is its number,
// its timing line and its text lines; a WebVTT cue has no number.
CORVELLAN_FUZZ_UNGUIDED void require_reads_back(const std::string& file, const std::vector<TranslatedSegment>& cues,
                                                Format format) {
    require(platform::is_valid_utf8(file), "the file is valid UTF-8");
    require(file.find('\r') == std::string::npos, "lines end in LF alone");
    auto lines = split_lines(file);
    std::size_t at = 0;
    if (format == Format::Vtt) {
        require(lines.size() >= 2 && lines[0] == "WEBVTT" && lines[1].empty(),
                "the file starts with WEBVTT and a blank line");
        at = 2;
    }
    const char separator = format == Format::Srt ? ',' : '.';
    for (std::size_t index = 0; index < cues.size(); ++index) {
        while (at < lines.size() && lines[at].empty()) ++at;
        if (format == Format::Srt) {
            require(at < lines.size() && lines[at] == std::to_string(index + 1), "each SRT cue starts with its number");
            ++at;
        }
        const auto timing = subtitles::format_cue_time(cues[index].start, separator) + " --> " +
                            subtitles::format_cue_time(cues[index].end, separator);
        require(at < lines.size() && lines[at] == timing, "each cue has its timing line");
        ++at;
        std::vector<std::string> text;
        for (; at < lines.size() && !lines[at].empty(); ++at) {
            require(!is_blank(lines[at]), "no white-space-only line inside a cue");
            if (format == Format::Vtt) {
                text.push_back(without_arrow_lengths(decode_references(lines[at])));
            } else {
                require(lines[at].find("-->") == std::string::npos, "no SRT text line reads as a timing line");
                text.push_back(without_arrow_lengths(lines[at]));
            }
        }
        require(text == expected_lines(cues[index].text_fr), "each cue keeps its text lines");
    }
    while (at < lines.size() && lines[at].empty()) ++at;
    require(at == lines.size(), "no cue beyond the ones written");
}

CORVELLAN_FUZZ_UNGUIDED std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words(1);
    for (std::size_t at = 0; at < text.size();) {
        const auto character = platform::decode_utf8_at(text, at);
        if (platform::is_unicode_white_space(character.code_point)) {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += text.substr(at, character.length);
        }
        at += character.length;
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// A long text comes back either as its words on one or two lines of at most 42 bytes, joined by
// single spaces, or cut by bytes at the last character boundary up to byte 42, the rest trimmed.
CORVELLAN_FUZZ_UNGUIDED void require_wrap_rules(const std::string& text) {
    const auto wrapped = subtitles::wrap_subtitle_text(text);
    require(platform::is_valid_utf8(wrapped), "wrapping keeps valid UTF-8");
    if (text.size() <= subtitles::max_line_bytes) {
        require(wrapped == text || (wrapped.empty() && is_blank(text)), "a short text stays as it is");
        return;
    }
    if (is_blank(text)) {
        require(wrapped.empty(), "a text of white space alone wraps to nothing");
        return;
    }
    const auto cut = platform::floor_to_character_boundary(text, subtitles::max_line_bytes);
    const auto byte_cut = text.substr(0, cut) + "\n" +
                          std::string(platform::trim_unicode_white_space(std::string_view(text).substr(cut)));
    if (wrapped == byte_cut) return;
    const auto lines = split_lines(wrapped);
    require(lines.size() <= 2, "a word split gives at most two lines");
    std::vector<std::string> words;
    for (const auto& line : lines) {
        require(line.size() <= subtitles::max_line_bytes, "the lines of a word split fit");
        const auto line_words = words_of(line);
        std::string joined;
        for (const auto& word : line_words) joined += (joined.empty() ? "" : " ") + word;
        require(!line_words.empty() && joined == line, "a word split joins words with single spaces");
        words.insert(words.end(), line_words.begin(), line_words.end());
    }
    require(words == words_of(text), "a word split keeps every word in order");
}

std::string take_text(FuzzedDataProvider& in) {
    // Texts come from JSON strings, so they are always valid UTF-8.
    return platform::to_utf8_lossy(in.ConsumeRandomLengthString(200));
}

double take_time(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeFloatingPointInRange(0.0, 360000.0);
    case 1:
        return static_cast<double>(in.ConsumeIntegral<std::uint32_t>()) / 1000.0;
    default:
        return in.ConsumeFloatingPoint<double>(); // negative, huge, infinite
    }
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file system in memory: on a disk, creating and truncating two files dominates every run.
    static const auto folder = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path();
    static const auto srt = folder / ("corvellan-fuzz-" + std::to_string(::getpid()) + ".srt");
    static const auto vtt = folder / ("corvellan-fuzz-" + std::to_string(::getpid()) + ".vtt");

    FuzzedDataProvider in(data, size);
    std::vector<TranslatedSegment> cues(in.ConsumeIntegralInRange(0, 6));
    for (auto& cue : cues) {
        cue.start = take_time(in);
        cue.end = take_time(in);
        cue.text_fr = take_text(in);
        require_wrap_rules(cue.text_fr);
    }
    require(subtitles::write_srt(cues, srt).has_value(), "the SRT file is written");
    require(subtitles::write_vtt(cues, vtt).has_value(), "the WebVTT file is written");
    require_reads_back(read_file(srt), cues, Format::Srt);
    require_reads_back(read_file(vtt), cues, Format::Vtt);
    return 0;
}
