#pragma once

#include "platform/error/error.hpp"
#include "platform/http/http.hpp"
#include "shell/services/updater/transport.hpp"
#include "shell/services/updater/version.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvellan::shell::updater {

// The package of one target: where it is and its signature (base64 of a minisign signature file).
struct Package {
    std::string url;
    std::string signature;
};

// The update manifest: {"version", "notes", "pub_date" (optional, RFC 3339), "platforms": {target:
// {"url", "signature"}}}; other keys are skipped.
struct Manifest {
    Version version;
    std::string notes;
    std::optional<std::string> pub_date;
    // The entry of the target it was read for.
    Package package;
    // The manifest's JSON text as it came, for whoever wants more of it.
    std::string raw_json;
};

// Reads a manifest for one target ("linux-x86_64"). The failure says what is wrong: not JSON, a key
// missing or of the wrong type, no entry for the target, an unreadable version or date.
platform::Result<Manifest> parse_manifest(std::string_view json, std::string_view target);

// Fetches and reads the manifest at an HTTPS endpoint.
platform::Result<Manifest> fetch_manifest(const platform::http::Client& client, const std::string& endpoint,
                                          std::string_view target, const Transport& transport,
                                          std::stop_token stop = {});

// "2024-05-01T12:00:00Z", "2024-05-01T12:00:00.5+02:00" and the like.
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

} // namespace corvellan::shell::updater
