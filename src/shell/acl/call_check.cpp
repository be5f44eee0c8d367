/*
 * Decides where one page call goes. The caller must be local content. Keys without the service
 * prefix then go to the program's own commands, and the channel-fetch key passes without a grant.
 * A service key must be in the allow map, absent from the deny set, and have an entry whose window
 * or web view pattern matches the caller. Every refusal carries the same text from
 * not_allowed_text.
 */
#include "shell/acl/call_check.hpp"

#include "shell/acl/patterns.hpp"

#include <algorithm>

namespace corvellan::shell {
namespace {

constexpr std::string_view service_prefix = "plugin:";

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return wildcard_match(pattern, label); });
}

// An entry for local content never matches a caller that is not local; otherwise a match on either
// the window label or the web view label is enough.
bool entry_matches(const GrantEntry& entry, const CallOrigin& origin) {
    if (entry.local_content && !origin.local_content) return false;
    return any_matches(entry.windows, origin.window) || any_matches(entry.webviews, origin.webview);
}

} // namespace

platform::Result<CallRoute> check_call(const ResolvedGrant& grant, std::string_view key, const CallOrigin& origin) {
    // The grant covers the program's own content only, and the own commands are meant for it alone:
    // whatever else should ever reach the channel gets nothing, whichever key it calls.
    if (!origin.local_content) return platform::fail(not_allowed_text(key));
    // The route's service and command views point into the characters of key, so they stay valid
    // only as long as the caller's key text does.
    if (!key.starts_with(service_prefix)) return CallRoute{CallRoute::Kind::OwnCommand, {}, key};

    const std::string_view rest = key.substr(service_prefix.size());
    const auto bar = rest.find('|');
    // A service key needs the bar: "plugin:fs|read" splits into service "fs" and command "read",
    // while "plugin:fs" is refused.
    if (bar == std::string_view::npos) return platform::fail(not_allowed_text(key));
    const std::string_view service = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);

    // The fetch key is tested before the deny set and the allow map, so it passes even when
    // neither lists it.
    if (key == channel_fetch_key) return CallRoute{CallRoute::Kind::ChannelFetch, service, command};
    // Deny wins over allow: a key found in both sets is refused.
    if (grant.denied.contains(key)) return platform::fail(not_allowed_text(key));

    const auto granted = grant.allowed.find(key);
    if (granted == grant.allowed.end()) return platform::fail(not_allowed_text(key));
    const auto& entries = granted->second;
    if (std::none_of(entries.begin(), entries.end(), [&](const GrantEntry& e) { return entry_matches(e, origin); }))
        return platform::fail(not_allowed_text(key));
    return CallRoute{CallRoute::Kind::Service, service, command};
}

std::string not_allowed_text(std::string_view key) {
    std::string text = "Command ";
    text += key;
    text += " not allowed by ACL";
    return text;
}

} // namespace corvellan::shell
