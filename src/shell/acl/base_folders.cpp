#include "shell/acl/base_folders.hpp"

#include <array>
#include <utility>

namespace corvellan::shell {
namespace {

constexpr std::array<std::pair<std::string_view, BaseFolder>, 6> names{{
    {"APPDATA", BaseFolder::AppData},
    {"APPLOCALDATA", BaseFolder::AppLocalData},
    {"DOWNLOAD", BaseFolder::Download},
    {"DOCUMENT", BaseFolder::Document},
    {"DESKTOP", BaseFolder::Desktop},
    {"VIDEO", BaseFolder::Video},
}};

std::string_view trim_leading(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The value of `key` on one line, unescaped and with "$HOME" expanded; nothing when the line is
// another key or does not follow the file's format.
std::optional<std::filesystem::path> parse_line(std::string_view line, std::string_view key,
                                                const std::filesystem::path& home) {
    line = trim_leading(line);
    if (!line.starts_with(key)) return std::nullopt;
    line = trim_leading(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = trim_leading(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    bool home_relative = false;
    if (line.starts_with("$HOME")) {
        line.remove_prefix(5);
        if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
        home_relative = true;
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < line.size()) {
            value += line[++i];
            continue;
        }
        value += c;
    }
    // The system would cut the path at a NUL: another folder than the one named.
    if (!closed || value.find('\0') != std::string::npos) return std::nullopt;

    if (!home_relative) return std::filesystem::path(value);
    while (value.starts_with('/')) value.erase(0, 1);
    // The home folder itself, which turns the folder off.
    if (value.empty()) return home;
    return home / value;
}

} // namespace

std::optional<BaseFolder> base_folder_from_name(std::string_view name) {
    for (const auto& [text, folder] : names)
        if (text == name) return folder;
    return std::nullopt;
}

std::optional<std::filesystem::path> parse_user_dir(std::string_view file_text, std::string_view key,
                                                    const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    while (!file_text.empty()) {
        const auto end = file_text.find('\n');
        const std::string_view line = file_text.substr(0, end);
        file_text = end == std::string_view::npos ? std::string_view() : file_text.substr(end + 1);
        if (trim_leading(line).starts_with('#')) continue;
        // The last line for a key wins, as when the file is read as shell assignments.
        if (auto value = parse_line(line, key, home)) found = std::move(value);
    }
    if (found && found->lexically_normal() == home.lexically_normal()) return std::nullopt;
    return found;
}

} // namespace corvellan::shell
