/*
 * Turns the capability and the permission catalogs, both JSON text, into a ResolvedGrant.
 * resolve_grant reads the capability's single GrantEntry, then feeds each listed permission to a
 * Resolver. The Resolver looks the permission up in its service's catalog and adds its commands
 * and denied commands as "plugin:<service>|<command>" keys. It merges the permission's allow and
 * deny objects into that service's scope and follows its includes depth-first. Each collected key
 * then gets a copy of the one entry, and any malformed part fails the whole grant with a message
 * naming its owner.
 */
#include "shell/acl/grant.hpp"

#include "shell/acl/grant_data.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <system_error>

namespace corvellan::shell {
namespace {

namespace json = boost::json;

// Both texts must be a single JSON object; a parse error is reported with the name in what and the
// parser's own message.
platform::Result<json::object> parse_object(std::string_view text, std::string_view what) {
    std::error_code code;
    json::value value = json::parse(text, code);
    if (code) return platform::fail(std::string(what) + " is not valid JSON: " + code.message());
    if (!value.is_object()) return platform::fail(std::string(what) + " is not a JSON object");
    return std::move(value.as_object());
}

platform::Result<std::vector<std::string>> string_list(const json::object& object, std::string_view key,
                                                       std::string_view owner) {
    std::vector<std::string> out;
    const json::value* value = object.if_contains(key);
    // A missing key gives an empty list, not an error; a present key of another type, or any item
    // that is not text, fails.
    if (!value) return out;
    const auto* array = value->if_array();
    if (!array) return platform::fail(std::string(owner) + ": \"" + std::string(key) + "\" must be a list of texts");
    for (const auto& item : *array) {
        const auto* text = item.if_string();
        if (!text) return platform::fail(std::string(owner) + ": \"" + std::string(key) + "\" must be a list of texts");
        out.emplace_back(*text);
    }
    return out;
}

platform::Result<std::vector<json::object>> object_list(const json::object& object, std::string_view key,
                                                        std::string_view owner) {
    std::vector<json::object> out;
    const json::value* value = object.if_contains(key);
    if (!value) return out;
    const auto* array = value->if_array();
    if (!array) return platform::fail(std::string(owner) + ": \"" + std::string(key) + "\" must be a list of objects");
    for (const auto& item : *array) {
        const auto* entry = item.if_object();
        if (!entry)
            return platform::fail(std::string(owner) + ": \"" + std::string(key) + "\" must be a list of objects");
        // Each object is copied out, so the scope lists stay valid after the parsed catalogs are
        // gone.
        out.push_back(*entry);
    }
    return out;
}

struct Identifier {
    std::string service;
    std::string name;
};

platform::Result<Identifier> split_identifier(std::string_view identifier) {
    const auto colon = identifier.find(':');
    // Needs a non-empty part on each side of the first colon: "fs:read" gives service "fs" and
    // name "read"; ":read", "fs:" and "fs" fail, and any later colons stay in the name.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size())
        return platform::fail("permission identifier \"" + std::string(identifier) +
                              "\" is not of the form service:permission");
    return Identifier{std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1))};
}

std::string command_key(std::string_view service, std::string_view command) {
    std::string key = "plugin:";
    key += service;
    key += '|';
    key += command;
    return key;
}

// Walks permission identifiers through the catalogs, collecting command keys and scopes.
class Resolver {
public:
    // Holds only a reference to the catalogs, which therefore must outlive the resolver;
    // resolve_grant keeps them alive for its whole run.
    explicit Resolver(const json::object& catalogs) : catalogs_(catalogs) {}

    platform::Result<void> resolve(std::string_view identifier) {
        auto id = split_identifier(identifier);
        if (!id) return platform::propagate(id);
        const auto* catalog = catalogs_.if_contains(id->service);
        if (!catalog || !catalog->is_object())
            return platform::fail("permission \"" + std::string(identifier) + "\" names an unknown service");
        const auto* permission = catalog->as_object().if_contains(id->name);
        if (!permission || !permission->is_object())
            return platform::fail("unknown permission \"" + std::string(identifier) + "\"");

        const std::string full(identifier);
        // stack_ holds the identifiers on the current include path, so a:x including a:y including
        // a:x fails, while one permission reached twice by separate paths is simply resolved again
        // and its keys merge into the sets.
        if (std::find(stack_.begin(), stack_.end(), full) != stack_.end())
            return platform::fail("permission \"" + full + "\" includes itself");
        stack_.push_back(full);
        auto result = resolve_permission(*id, full, permission->as_object());
        // Popped whether or not resolving failed, so the stack holds only the current path when
        // the next identifier starts.
        stack_.pop_back();
        return result;
    }

    // The allow and deny lists that a capability entry adds to a scope-only permission.
    platform::Result<void> add_inline_scope(std::string_view identifier, const json::object& entry) {
        auto id = split_identifier(identifier);
        if (!id) return platform::propagate(id);
        const auto* catalog = catalogs_.if_contains(id->service);
        const auto* permission = catalog && catalog->is_object() ? catalog->as_object().if_contains(id->name) : nullptr;
        if (!permission || !permission->is_object())
            return platform::fail("unknown permission \"" + std::string(identifier) + "\"");
        // Any "commands" key, even an empty list, makes the permission unfit for an inline scope.
        if (permission->as_object().contains("commands"))
            return platform::fail("permission \"" + std::string(identifier) +
                                  "\" grants commands; a scope can only be given to a scope-only permission");
        return add_scope(id->service, std::string(identifier), entry);
    }

    // These hand out mutable references so resolve_grant can move the results out after the last
    // permission is resolved.
    std::set<std::string, std::less<>>& keys() { return keys_; }
    std::set<std::string, std::less<>>& denied() { return denied_; }
    std::map<std::string, ServiceScope, std::less<>>& scopes() { return scopes_; }

private:
    platform::Result<void> resolve_permission(const Identifier& id, const std::string& full,
                                              const json::object& permission) {
        auto commands = string_list(permission, "commands", full);
        if (!commands) return platform::propagate(commands);
        auto denied = string_list(permission, "denied_commands", full);
        if (!denied) return platform::propagate(denied);
        auto includes = string_list(permission, "include", full);
        if (!includes) return platform::propagate(includes);

        for (const auto& command : *commands) keys_.insert(command_key(id.service, command));
        for (const auto& command : *denied) denied_.insert(command_key(id.service, command));
        // A permission with allow or deny may still carry denied commands and includes, but a
        // non-empty command list alongside them fails.
        if (permission.contains("allow") || permission.contains("deny")) {
            // Scopes of single commands are not part of our model: a scope belongs to a whole service.
            if (!commands->empty()) return platform::fail("permission \"" + full + "\" mixes commands and a scope");
            if (auto added = add_scope(id.service, full, permission); !added) return added;
        }
        for (const auto& include : *includes) {
            // An include without a colon names a permission of the same service: "read-all" inside
            // service "fs" becomes "fs:read-all".
            const std::string qualified = include.find(':') == std::string::npos ? id.service + ":" + include : include;
            if (auto resolved = resolve(qualified); !resolved) return resolved;
        }
        return {};
    }

    platform::Result<void> add_scope(const std::string& service, const std::string& owner, const json::object& source) {
        auto allow = object_list(source, "allow", owner);
        if (!allow) return platform::propagate(allow);
        auto deny = object_list(source, "deny", owner);
        if (!deny) return platform::propagate(deny);
        // operator[] creates the service's scope on first use; lists from several permissions and
        // inline entries are appended in order, duplicates kept.
        auto& scope = scopes_[service];
        scope.allow.insert(scope.allow.end(), allow->begin(), allow->end());
        scope.deny.insert(scope.deny.end(), deny->begin(), deny->end());
        return {};
    }

    const json::object& catalogs_;
    std::vector<std::string> stack_;
    std::set<std::string, std::less<>> keys_;
    std::set<std::string, std::less<>> denied_;
    std::map<std::string, ServiceScope, std::less<>> scopes_;
};

platform::Result<GrantEntry> read_entry(const json::object& capability) {
    GrantEntry entry;
    // local defaults to true in GrantEntry, so a capability without "local" counts as local, and
    // "local": false is refused just below.
    if (const auto* local = capability.if_contains("local")) {
        if (!local->is_bool()) return platform::fail("capability: \"local\" must be true or false");
        entry.local_content = local->as_bool();
    }
    // Only content from the program's own assets can be granted: we serve nothing else.
    if (!entry.local_content) return platform::fail("capability: only local content can be granted");
    // "remote" is refused whatever its value, even false or null.
    if (capability.contains("remote")) return platform::fail("capability: remote content cannot be granted");
    auto windows = string_list(capability, "windows", "capability");
    if (!windows) return platform::propagate(windows);
    auto webviews = string_list(capability, "webviews", "capability");
    if (!webviews) return platform::propagate(webviews);
    // An entry with neither a window nor a web view pattern could match no caller, so it is
    // refused.
    if (windows->empty() && webviews->empty())
        return platform::fail("capability: names neither a window nor a web view");
    entry.windows = std::move(*windows);
    entry.webviews = std::move(*webviews);
    return entry;
}

} // namespace

// Null when the grant gives the service no scope; FileScope::from treats null as empty allow and
// deny lists.
const ServiceScope* ResolvedGrant::scope(std::string_view service) const {
    const auto found = scopes.find(service);
    return found == scopes.end() ? nullptr : &found->second;
}

platform::Result<ResolvedGrant> resolve_grant(std::string_view capability_json, std::string_view catalogs_json) {
    // The catalogs are parsed before the capability, so when both are broken the catalogs' error
    // is the one reported.
    auto catalogs = parse_object(catalogs_json, "the permission catalogs");
    if (!catalogs) return platform::propagate(catalogs);
    auto capability = parse_object(capability_json, "the capability");
    if (!capability) return platform::propagate(capability);
    auto entry = read_entry(*capability);
    if (!entry) return platform::propagate(entry);

    const auto* permissions = capability->if_contains("permissions");
    if (!permissions || !permissions->is_array()) return platform::fail("capability: \"permissions\" must be a list");

    Resolver resolver(*catalogs);
    // Permissions are resolved in listed order and the first failure ends the whole grant; no
    // partial grant is returned.
    for (const auto& permission : permissions->as_array()) {
        platform::Result<void> resolved;
        if (const auto* identifier = permission.if_string()) {
            resolved = resolver.resolve(*identifier);
        } else if (const auto* object = permission.if_object()) {
            const auto* identifier_value = object->if_contains("identifier");
            if (!identifier_value || !identifier_value->is_string())
                return platform::fail("capability: a permission object needs an \"identifier\" text");
            const std::string_view name = identifier_value->as_string();
            resolved = resolver.resolve(name);
            // The inline scope is added only after the identifier itself resolved, so an unknown
            // or cyclic identifier reports that error first.
            if (resolved) resolved = resolver.add_inline_scope(name, *object);
        } else {
            return platform::fail("capability: a permission must be an identifier or an object");
        }
        if (!resolved) return platform::propagate(resolved);
    }

    ResolvedGrant grant;
    // Every key gets the one entry of this capability, and a key named by several permissions gets
    // it once because keys is a set.
    for (const auto& key : resolver.keys()) grant.allowed[key].push_back(*entry);
    // Moving out of the resolver is fine here because it is not used again.
    grant.denied = std::move(resolver.denied());
    grant.scopes = std::move(resolver.scopes());
    return grant;
}

platform::Result<ResolvedGrant> built_in_grant() {
    // Resolved afresh at each call from the same embedded texts, so a failure here repeats on
    // every call.
    return platform::with_context(resolve_grant(built_in_capability_json(), built_in_catalogs_json()),
                                  "the built-in page grant does not resolve");
}

} // namespace corvellan::shell
