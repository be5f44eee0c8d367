/*
 * Resolves the XDG per-user folders from the environment at each call; each public function
 * supplies its variable and the fallback under HOME.
 */
#include "platform/os/known_folders.hpp"

#include "platform/os/environment.hpp"

namespace corvellan::platform {
namespace {

Result<std::filesystem::path> xdg_folder(const char* variable, const char* home_relative) {
    if (auto value = env_var(variable); value && std::filesystem::path(*value).is_absolute())
        return std::filesystem::path(*value);
    if (auto home = env_var("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / home_relative;
    // A relative value in either variable counts as unset: XDG_CONFIG_HOME="cfg" falls back to
    // $HOME/.config, and a relative HOME as well ends here.
    return fail(std::string("no absolute ") + variable + " or HOME to resolve the folder from");
}

} // namespace

Result<std::filesystem::path> roaming_app_data_dir() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> local_data_dir() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

} // namespace corvellan::platform
