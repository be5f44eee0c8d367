/*
 * Builds the updater's HTTPS requests and turns their failures into messages that name `what`.
 */
#include "shell/services/updater/transport.hpp"

#include <algorithm>
#include <cctype>

namespace corvellan::shell::updater {

platform::Result<void> require_https(std::string_view url, std::string_view what) {
    constexpr std::string_view scheme = "https://";
    const bool https = url.size() > scheme.size() &&
                       std::equal(scheme.begin(), scheme.end(), url.begin(),
                                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (!https) return platform::fail("The " + std::string(what) + " is not an HTTPS address: " + std::string(url));
    return {};
}

platform::http::Request updater_request(std::string url, const Transport& transport) {
    platform::http::Request request;
    request.url = std::move(url);
    request.options.https_only = true;
    request.options.trust_anchor = transport.trust_anchor;
    request.options.stall_timeout = platform::http::download_stall_timeout;
    return request;
}

platform::Error request_failure(platform::Error error, std::string_view what) {
    // A redirect away from HTTPS is known by its root text.
    if (error.root() == platform::http::not_https_text)
        return std::move(error).add_context("The " + std::string(what) +
                                            " was redirected to an address that is not HTTPS");
    // "error sending request for url (…)" alone is the same for a closed port and a refused
    // certificate; the engine's own words (the certificate problem, the host name) tell them apart.
    if (error.chain().size() < 2 || platform::http::is_cancelled(error)) return error;
    // At this point the chain has a cause below the outermost text and the request was not
    // cancelled. Both are folded into one new outermost text.
    std::string text = error.outermost() + ": " + error.describe_causes();
    return std::move(error).add_context(std::move(text));
}

platform::Error status_failure(const platform::http::Response& response, std::string_view what) {
    // Names the response's status line and its url.
    return platform::Error("The update server answered " + platform::http::status_line(response.status()) +
                           " for the " + std::string(what) + " (" + response.url() + ")");
}

} // namespace corvellan::shell::updater
