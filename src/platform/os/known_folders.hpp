#pragma once

#include "platform/error/error.hpp"

#include <filesystem>

namespace corvellan::platform {

// The per-user roaming application-data folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config.
// Read afresh at every call; fails when no absolute base can be found.
Result<std::filesystem::path> roaming_app_data_dir();
// The per-user data folder: $XDG_DATA_HOME when absolute, else $HOME/.local/share.
Result<std::filesystem::path> local_data_dir();
// The per-user cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache.
Result<std::filesystem::path> cache_dir();

} // namespace corvellan::platform
