#pragma once

#include "platform/text/utf8.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::platform {

// Joins by the platform's rules: a separator goes between the two unless the left one already ends
// in one, and an empty left gives the right alone. Nothing is normalised.
std::filesystem::path join_path(const std::filesystem::path& left, const std::filesystem::path& right);

// True when the metadata of the path can be read, following symbolic links.
bool path_exists(const std::filesystem::path& path);

// Search-path splitting. Windows: ";" ends an entry, a double quote switches a quoted stretch on or
// off (inside it ";" is ordinary), quote characters are dropped, empty entries are kept.
std::vector<std::string> split_search_path_windows(std::string_view value);
// POSIX: ":" ends an entry; an empty entry stands for the current folder (".").
std::vector<std::string> split_search_path_posix(std::string_view value);
// The rule of the platform the program was built for.
std::vector<std::string> split_search_path(std::string_view value);

// The executable name of a program on this platform: "name.exe" on Windows, "name" elsewhere.
std::string executable_name(std::string_view name);

// Lossy text form of a path: pieces that are not valid UTF-8 become U+FFFD.
std::string path_to_display_text(const std::filesystem::path& path);

} // namespace corvellan::platform
