/*
 * Builds a test run's settings by laying environment variables over the built-in ones, one
 * variable per field. A variable that is not set leaves its field as it was. The trust anchor has
 * no built-in value, so it starts empty and only its own variable can fill it.
 */
#include "app/test_overrides.hpp"

#include "platform/os/environment.hpp"

#include <string>

namespace corvellan::app {
namespace {

// Moves the variable's text into the field only when env_var answers a value; otherwise the
// built-in value stays.
void override_from(const char* variable, std::string& value) {
    if (auto set = platform::env_var(variable)) value = std::move(*set);
}

} // namespace

// The settings are taken by value, so the overrides are written into this copy and the caller's
// original is not changed.
TestOverrides read_test_overrides(config::BuildSettings built_in) {
    TestOverrides overrides{std::move(built_in), std::nullopt};
    override_from("CORVELLAN_TEST_SERVICE_BASE_URL", overrides.settings.service_base_url);
    override_from("CORVELLAN_TEST_FFMPEG_DOWNLOAD_URL", overrides.settings.ffmpeg_download_url);
    override_from("CORVELLAN_TEST_FFMPEG_ARCHIVE_DIGEST", overrides.settings.ffmpeg_archive_digest);
    override_from("CORVELLAN_TEST_UPDATE_ENDPOINT", overrides.settings.update_endpoint);
    override_from("CORVELLAN_TEST_UPDATE_PUBKEY", overrides.settings.update_pubkey);
    if (auto anchor = platform::env_var("CORVELLAN_TEST_TRUST_ANCHOR")) overrides.trust_anchor = *anchor;
    return overrides;
}

} // namespace corvellan::app
