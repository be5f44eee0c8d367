#pragma once

#include <string>

namespace corvellan::config {

// Addresses of outside hosts and what goes with them, fixed when the program is built. The shell
// hands them to the commands in their environment; tests pass settings with addresses on
// 127.0.0.1 instead.
struct BuildSettings {
    std::string service_base_url;
    std::string ffmpeg_download_url;
    // SHA-256 of the archive at ffmpeg_download_url, lower-case hex; empty when none was set.
    std::string ffmpeg_archive_digest;
    // The update manifest's HTTPS address and the minisign public key (base64 of the two-line key
    // text) that update packages must be signed with.
    std::string update_endpoint;
    std::string update_pubkey;
};

// The settings this program was built with.
[[nodiscard]] const BuildSettings& build_settings();

} // namespace corvellan::config
