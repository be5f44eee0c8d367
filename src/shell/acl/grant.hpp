#pragma once

#include "platform/error/error.hpp"

#include <boost/json/object.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

// Who may make a granted call: content served from the program's own assets, in a window or web
// view whose label matches one of the patterns ("*" stands for any run of characters).
struct GrantEntry {
    bool local_content = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

// The allow and deny lists that a service applies to the arguments of its calls (paths for the
// file service, addresses for the opener), each item one object as the grant data wrote it.
struct ServiceScope {
    std::vector<boost::json::object> allow;
    std::vector<boost::json::object> deny;
};

// The page grant in the form the shell tests calls against: every granted command key
// ("plugin:<service>|<command>") with its entries, the denied keys and the services' scopes.
// Built once at start and read-only afterwards, so any thread may read it without a lock.
struct ResolvedGrant {
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    std::set<std::string, std::less<>> denied;
    std::map<std::string, ServiceScope, std::less<>> scopes;

    [[nodiscard]] const ServiceScope* scope(std::string_view service) const;
};

// Resolves a capability (the windows, the content kind and the permission identifiers of one page)
// against the services' permission catalogs. Fails on malformed data, an unknown identifier or an
// include cycle, naming the culprit.
platform::Result<ResolvedGrant> resolve_grant(std::string_view capability_json, std::string_view catalogs_json);

// The grant compiled into the program (config/grant.json against config/grant-catalog.json).
platform::Result<ResolvedGrant> built_in_grant();

} // namespace corvellan::shell
