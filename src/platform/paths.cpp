#include "platform/paths.hpp"

#include <sys/stat.h>

namespace corvellan::platform {

std::filesystem::path join_path(const std::filesystem::path& left, const std::filesystem::path& right) {
    if (left.empty()) return right;
    // operator/ puts exactly one separator between the two unless the left one ends in one.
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
        auto entry = std::string(value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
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
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        char32_t min = 0;
        if (b < 0x80) { ++i; continue; }
        if ((b & 0xE0) == 0xC0) { len = 2; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; min = 0x10000; }
        else return false;
        if (i + len > bytes.size()) return false;
        char32_t cp = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string path_to_display_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Take the longest valid sequence at i; an invalid byte becomes one U+FFFD.
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0xC0 && b < 0xE0) len = 2;
        else if (b >= 0xE0 && b < 0xF0) len = 3;
        else if (b >= 0xF0 && b < 0xF8) len = 4;
        if (b < 0x80 || (i + len <= bytes.size() && is_valid_utf8(std::string_view(bytes).substr(i, len)))) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace corvellan::platform
