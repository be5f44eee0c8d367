/*
 * Path helpers: joining, existence checks, the two search-path splitters with a build-time choice
 * between them, executable naming and lossy display text. The splitters are plain string
 * functions, so both can be used on any platform.
 */
#include "platform/os/paths.hpp"

#include <sys/stat.h>

namespace corvellan::platform {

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
            // Example: a;"b;c"; gives "a", "b;c" and "", because the quoted ';' stays in the entry
            // and the quotes themselves are dropped.
            entries.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last entry is pushed after the loop, so an empty value yields one empty entry and a
    // trailing ';' yields an empty last one.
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
        // Example: ":/bin:" gives ".", "/bin" and ".", and an empty value gives a single ".".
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

// The native string keeps the raw bytes of the path, which on POSIX need not be valid UTF-8.
std::string path_to_display_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

} // namespace corvellan::platform
