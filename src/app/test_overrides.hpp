#pragma once

#include "config/build_settings.hpp"

#include <filesystem>
#include <optional>

namespace corvellan::app {

// What a test run puts in place of the built-in outside addresses and keys. Only builds made with
// CORVELLAN_TEST_HOOKS have this: a release build never reads these variables.
struct TestOverrides {
    // The build settings with every CORVELLAN_TEST_* variable that is set put in place of its
    // built-in value: SERVICE_BASE_URL, FFMPEG_DOWNLOAD_URL, FFMPEG_ARCHIVE_DIGEST, UPDATE_ENDPOINT
    // and UPDATE_PUBKEY.
    config::BuildSettings settings;
    // CORVELLAN_TEST_TRUST_ANCHOR: a CA file that the updater trusts instead of the system's.
    std::optional<std::filesystem::path> trust_anchor;
};

// Reads the variables once, at start, over `built_in`.
[[nodiscard]] TestOverrides read_test_overrides(config::BuildSettings built_in);

} // namespace corvellan::app
