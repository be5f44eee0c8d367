// What reaches FFmpeg from file names: any bytes as a path. The subtitles filter argument, read
// back by FFmpeg's filter-graph rules (the graph's token, then the filter's options with their
// implicit first key, both by the tokenizer's quoting, escaping and white-space trimming, written
// here from FFmpeg's documentation), names exactly the original path, on POSIX as it is and on
// Windows with its backslashes made "/". The job folder's stem is the file name without its last
// extension, by the rule written apart here, one valid UTF-8 component. The archive entry test
// answers for a name what it answers for the name in other ASCII letter cases, and never for a
// name holding "doc".

#include "ffmpeg/filter_escaping.hpp"
#include "ffmpeg/lookup.hpp"
#include "ffmpeg/unpack.hpp"
#include "fuzz_check.hpp"
#include "lib/pipeline.hpp"
#include "platform/text/utf8.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

using corvellan::fuzz::require;

CORVELLAN_FUZZ_UNGUIDED bool is_token_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// FFmpeg's tokenizer: leading white space skipped; up to a terminator, a backslash takes the next
// character as it is, single quotes take everything up to the next quote as it is, other
// characters stand for themselves; trailing white space that was neither quoted nor escaped is
// dropped. `at` moves to the terminator (or the end).
CORVELLAN_FUZZ_UNGUIDED std::string token(std::string_view text, std::size_t& at, std::string_view terminators) {
    while (at < text.size() && is_token_space(text[at])) ++at;
    std::string out;
    std::size_t kept = 0; // the length that trailing trimming may not cut into
    while (at < text.size() && terminators.find(text[at]) == std::string_view::npos) {
        const char c = text[at++];
        if (c == '\\' && at < text.size()) {
            out += text[at++];
            kept = out.size();
        } else if (c == '\'') {
            while (at < text.size() && text[at] != '\'') out += text[at++];
            if (at < text.size()) ++at;
            kept = out.size();
        } else {
            out += c;
        }
    }
    while (out.size() > kept && is_token_space(out.back())) out.pop_back();
    return out;
}

// The characters of an option key: a value that begins with a run of them and then "=" would be
// read as "key=value".
CORVELLAN_FUZZ_UNGUIDED bool is_key_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '/' || c == '.';
}

// The file name that the subtitles filter receives from the argument, or nothing when the graph
// would not read the argument as one subtitles filter with one implicit option.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> file_name_read_by_ffmpeg(std::string_view argument) {
    std::size_t at = 0;
    if (token(argument, at, "=,;[") != "subtitles" || at >= argument.size() || argument[at] != '=') return std::nullopt;
    ++at;
    const std::string options = token(argument, at, "[],;");
    if (at != argument.size()) return std::nullopt;
    std::size_t key_end = 0;
    while (key_end < options.size() && is_key_character(options[key_end])) ++key_end;
    if (key_end > 0 && key_end < options.size() && options[key_end] == '=') return std::nullopt;
    std::size_t inner = 0;
    std::string value = token(options, inner, ":");
    if (inner != options.size()) return std::nullopt;
    return value;
}

CORVELLAN_FUZZ_UNGUIDED std::string stem_model(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "video";
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    return corvellan::platform::is_valid_utf8(stem) ? std::string(stem) : "video";
}

CORVELLAN_FUZZ_UNGUIDED std::string ascii_case(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = corvellan::fuzz::as_text({data, size});

    if (path.find('\0') == std::string_view::npos) {
        const auto posix = file_name_read_by_ffmpeg(corvellan::ffmpeg::subtitles_filter_posix(path));
        require(posix == std::string(path), "FFmpeg reads the POSIX filter argument as exactly the path");
        std::string forward(path);
        for (char& c : forward)
            if (c == '\\') c = '/';
        const auto windows = file_name_read_by_ffmpeg(corvellan::ffmpeg::subtitles_filter_windows(path));
        require(windows == forward, "FFmpeg reads the Windows filter argument as the path with forward slashes");
    }

    const std::string stem = corvellan::lib::job_folder_stem(std::filesystem::path(std::string(path)));
    require(stem == stem_model(path), "the stem is the file name without its last extension");
    require(!stem.empty() && stem.find('/') == std::string::npos && corvellan::platform::is_valid_utf8(stem),
            "the stem is one valid UTF-8 component");

    const bool entry = corvellan::ffmpeg::is_ffmpeg_entry(path);
    const std::string ascii_lower = ascii_case(path, false);
    if (corvellan::platform::is_valid_utf8(path) &&
        std::ranges::all_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        require(entry == (ascii_lower.ends_with(corvellan::ffmpeg::ffmpeg_file_name()) && !ascii_lower.contains("doc")),
                "an ASCII name is the executable when it ends with its name and holds no \"doc\"");
    require(corvellan::ffmpeg::is_ffmpeg_entry(ascii_case(path, true)) == entry &&
                corvellan::ffmpeg::is_ffmpeg_entry(ascii_lower) == entry,
            "the entry test ignores ASCII letter case");
    require(!corvellan::ffmpeg::is_ffmpeg_entry(std::string(path) + "/DoC/ffmpeg"),
            "a name holding \"doc\" is never the executable");
    return 0;
}
