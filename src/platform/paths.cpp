#include "platform/paths.hpp"

#include <sys/stat.h>

namespace corvellan::platform {
namespace {

struct Utf8Sequence {
    std::size_t length; // at least 1
    bool valid;
};

// The well-formed sequence at `i` (Unicode's table of well-formed byte sequences), or the maximal
// piece of one that is ill-formed there: the longest prefix that could still have begun a sequence.
Utf8Sequence scan_utf8(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return {1, true};
    // The sequence's length and the range its second byte must lie in; the later bytes lie in 80..BF.
    struct Lead {
        std::size_t length;
        unsigned char low, high;
    };
    Lead form{};
    if (lead >= 0xC2 && lead <= 0xDF)
        form = {2, 0x80, 0xBF};
    else if (lead == 0xE0)
        form = {3, 0xA0, 0xBF};
    else if (lead == 0xED)
        form = {3, 0x80, 0x9F}; // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF)
        form = {3, 0x80, 0xBF};
    else if (lead == 0xF0)
        form = {4, 0x90, 0xBF};
    else if (lead >= 0xF1 && lead <= 0xF3)
        form = {4, 0x80, 0xBF};
    else if (lead == 0xF4)
        form = {4, 0x80, 0x8F}; // nothing above U+10FFFF
    else
        return {1, false};
    const std::size_t length = form.length;
    const unsigned char low = form.low, high = form.high;
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) return {k, false};
        const auto byte = static_cast<unsigned char>(bytes[i + k]);
        const bool in_range = k == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
        if (!in_range) return {k, false};
    }
    return {length, true};
}

} // namespace

std::filesystem::path join_path(const std::filesystem::path& left, const std::filesystem::path& right) {
    if (left.empty()) return right;
    // operator/ puts exactly one separator between the two unless the left one ends in one; like the
    // platform's own joining, an absolute right side replaces the left one.
    return left / right;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> split_search_path_windows(std::string_view value) {
    std::vector<std::string> entries;
    std::string current;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            entries.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    entries.push_back(std::move(current));
    return entries;
}

std::vector<std::string> split_search_path_posix(std::string_view value) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (true) {
        const auto colon = value.find(':', start);
        auto entry =
            std::string(value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        entries.push_back(entry.empty() ? std::string(".") : std::move(entry));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return entries;
}

std::vector<std::string> split_search_path(std::string_view value) {
#ifdef _WIN32
    return split_search_path_windows(value);
#else
    return split_search_path_posix(value);
#endif
}

std::string executable_name(std::string_view name) {
#ifdef _WIN32
    return std::string(name) + ".exe";
#else
    return std::string(name);
#endif
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = scan_utf8(bytes, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

std::string path_to_display_text(const std::filesystem::path& path) {
    const std::string_view bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = scan_utf8(bytes, i);
        if (sequence.valid)
            out.append(bytes.substr(i, sequence.length));
        else
            out += "\xEF\xBF\xBD"; // one U+FFFD for each maximal ill-formed piece
        i += sequence.length;
    }
    return out;
}

} // namespace corvellan::platform
