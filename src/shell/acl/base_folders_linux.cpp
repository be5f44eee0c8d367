/*
 * Supplies the Linux base-folder locator. It is a closure over the application identifier. Both
 * data folders map to the local data folder joined with that identifier. Each user folder comes
 * from the user-dirs.dirs file under the roaming configuration folder, which is read and parsed
 * again on every call.
 */
#include "shell/acl/base_folders.hpp"

#include "platform/os/environment.hpp"
#include "platform/os/known_folders.hpp"

#include <fstream>
#include <sstream>

namespace corvellan::shell {
namespace {

std::optional<std::filesystem::path> home_folder() {
    auto home = platform::env_var("HOME");
    // An unset or relative HOME counts as unknown, and user_dir then gives nothing for every key,
    // the desktop fallback included.
    if (!home || !std::filesystem::path(*home).is_absolute()) return std::nullopt;
    return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> user_dir(std::string_view key) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    std::optional<std::filesystem::path> found;
    if (auto config = platform::roaming_app_data_dir()) {
        // The file is read on each call, so an edit to it counts at the next lookup without a
        // restart; a missing or unreadable file leaves found empty.
        std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            found = parse_user_dir(text.str(), key, *home);
        }
    }
    // Without a user-dirs entry the desktop still has its customary place; the other folders have none.
    if (!found && key == "XDG_DESKTOP_DIR") found = *home / "Desktop";
    return found;
}

} // namespace

BaseFolderLocator system_base_folders(std::string identifier) {
    return [identifier = std::move(identifier)](BaseFolder folder) -> std::optional<std::filesystem::path> {
        switch (folder) {
        case BaseFolder::AppData:
        case BaseFolder::AppLocalData:
            // One data folder serves both on this platform, as for the application data folder itself.
            if (auto data = platform::local_data_dir()) return *data / identifier;
            return std::nullopt;
        case BaseFolder::Download:
            return user_dir("XDG_DOWNLOAD_DIR");
        case BaseFolder::Document:
            return user_dir("XDG_DOCUMENTS_DIR");
        case BaseFolder::Desktop:
            return user_dir("XDG_DESKTOP_DIR");
        case BaseFolder::Video:
            return user_dir("XDG_VIDEOS_DIR");
        }
        // Reached only for a value outside the enumerators, such as one cast from an integer.
        return std::nullopt;
    };
}

} // namespace corvellan::shell
