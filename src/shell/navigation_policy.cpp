/*
 * Decides what the web view does with each navigation. A new window is always refused, and a URI
 * whose scheme and authority match the asset scheme and host (ASCII case ignored) always loads.
 * Any other URI is handed to the system's handler only when the user started it and its scheme is
 * http, https, mailto or tel; everything else is refused.
 */
#include "shell/navigation_policy.hpp"

#include "platform/text/ascii_case.hpp"
#include "shell/asset_protocol.hpp"

#include <array>

namespace corvellan::shell {
namespace {

// The scheme is the text before the first colon, and only when it is non-empty and uses just
// letters, digits, '+', '-' and '.'; otherwise the result is empty. For example, "about:blank"
// gives "about", while "/a:b" and ":x" both give nothing.
std::string_view scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = uri.substr(0, colon);
    for (const char c : scheme) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                             c == '-' || c == '.';
        if (!allowed) return {};
    }
    return scheme;
}

constexpr std::array<std::string_view, 4> outside_schemes{"http", "https", "mailto", "tel"};

} // namespace

bool is_own_origin(std::string_view uri) {
    const std::string_view scheme = scheme_of(uri);
    if (!platform::equals_ignoring_ascii_case(scheme, asset_scheme)) return false;
    // The + 1 steps past the colon that scheme_of found.
    std::string_view rest = uri.substr(scheme.size() + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    // The authority ends at the path, the query or the fragment; a user, a port or another host
    // makes it another origin.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return platform::equals_ignoring_ascii_case(authority, asset_host);
}

NavigationVerdict decide_navigation(const NavigationRequest& request) {
    // This is checked before the origin, so a `window.open` of the program's own page is refused
    // too.
    if (request.new_window) return NavigationVerdict::Refuse;
    if (is_own_origin(request.uri)) return NavigationVerdict::Load;
    // A navigation the user did not start is refused whatever its scheme, so a frame or script can
    // never reach the system's handler.
    if (!request.user_gesture) return NavigationVerdict::Refuse;
    const std::string_view scheme = scheme_of(request.uri);
    for (const std::string_view outside : outside_schemes) {
        if (platform::equals_ignoring_ascii_case(scheme, outside)) return NavigationVerdict::OpenOutside;
    }
    return NavigationVerdict::Refuse;
}

} // namespace corvellan::shell
