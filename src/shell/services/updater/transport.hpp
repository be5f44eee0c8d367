#pragma once

#include "platform/error/error.hpp"
#include "platform/http/http.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvellan::shell::updater {

// How the updater reaches its server: HTTPS only, redirects included, with the system's certificate
// authorities unless a build with test hooks names another.
struct Transport {
    std::optional<std::filesystem::path> trust_anchor;
};

// Fails with "The <what> is not an HTTPS address: <url>" for any other address.
platform::Result<void> require_https(std::string_view url, std::string_view what);

// A GET of `url` under the updater's rules, with the download stall limit.
[[nodiscard]] platform::http::Request updater_request(std::string url, const Transport& transport);

// A failed request as the updater reports it: a redirect away from HTTPS named as such, every other
// failure in the client's own words followed by its cause ("error sending request for url (…):
// SSL certificate problem: unable to get local issuer certificate").
[[nodiscard]] platform::Error request_failure(platform::Error error, std::string_view what);

// "The update server answered 404 Not Found for the <what> (<url>)".
[[nodiscard]] platform::Error status_failure(const platform::http::Response& response, std::string_view what);

} // namespace corvellan::shell::updater
