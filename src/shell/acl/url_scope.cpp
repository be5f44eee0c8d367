/*
 * Turns a service scope's allow and deny item lists into address patterns and decides whether an
 * address may be opened: no deny pattern may match it and at least one allow pattern must. A null
 * scope leaves both lists empty, so every address is refused.
 */
#include "shell/acl/url_scope.hpp"

#include "shell/acl/patterns.hpp"

#include <algorithm>

namespace corvellan::shell {
namespace {

// Fails on the first item whose "url" is missing or not a string, so one bad item rejects the
// whole scope.
platform::Result<std::vector<std::string>> url_patterns(const std::vector<boost::json::object>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        const auto* url = item.if_contains("url");
        if (!url || !url->is_string()) return platform::fail("an address pattern needs a \"url\" text");
        out.emplace_back(url->as_string());
    }
    return out;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view url) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return wildcard_match(p, url); });
}

} // namespace

platform::Result<UrlScope> UrlScope::from(const ServiceScope* scope) {
    UrlScope out;
    if (!scope) return out;
    auto allow = url_patterns(scope->allow);
    if (!allow) return platform::propagate(allow);
    auto deny = url_patterns(scope->deny);
    if (!deny) return platform::propagate(deny);
    out.allow_ = std::move(*allow);
    out.deny_ = std::move(*deny);
    return out;
}

bool UrlScope::allows(std::string_view url) const { return !any_matches(deny_, url) && any_matches(allow_, url); }

} // namespace corvellan::shell
