/*
 * Pins down the grant built into the shell and the ways resolve_grant refuses bad grant data. The
 * built-in grant is resolved once, then checked for its number of keys per service and for entries
 * that admit only local content of window "main". It is also checked for keys that must and must
 * not be present, and for the file and address allow lists it carries as scopes. resolve_grant
 * takes a capability and a permission catalog as JSON text, and each bad case expects a given
 * piece of text somewhere in the error description.
 */
#include "shell/acl/grant.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corvellan::shell {
namespace {

const ResolvedGrant& built_in() {
    static const ResolvedGrant grant = [] {
        auto resolved = built_in_grant();
        // A failed resolution throws with its description, so each test using the grant fails with
        // the reason instead of reading an absent value.
        if (!resolved) throw std::runtime_error(resolved.error().describe());
        return std::move(*resolved);
    }();
    return grant;
}

std::map<std::string, int> count_by_service(const ResolvedGrant& grant) {
    std::map<std::string, int> counts;
    for (const auto& [key, entries] : grant.allowed) {
        const auto bar = key.find('|');
        // 7 is the length of "plugin:". For "plugin:event|listen" the bar is at 12, and substr(7,
        // 5) gives "event". A key with no bar would be counted under everything after the prefix.
        counts[key.substr(7, bar - 7)]++;
    }
    return counts;
}

// The per-service counts add up to 127, matching the size check: 124 for the shell and framework
// services plus keyring's 3.
TEST(BuiltInGrant, HoldsExactlyTheGrantedKeysPerService) {
    const std::map<std::string, int> expected{
        {"app", 7},       {"event", 4},  {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 11},  {"webview", 4}, {"window", 26}, {"dialog", 5},
        {"fs", 10},       {"opener", 2}, {"process", 1}, {"store", 14},  {"updater", 4},
        {"keyring", 3},
    };
    // The 124 keys of the shell's and the framework services, and the three of the key storage.
    EXPECT_EQ(built_in().allowed.size(), 124u + 3u);
    EXPECT_EQ(count_by_service(built_in()), expected);
    // Every key carries the prefix that count_by_service cuts off.
    for (const auto& [key, entries] : built_in().allowed) EXPECT_TRUE(key.starts_with("plugin:")) << key;
    EXPECT_TRUE(built_in().denied.empty());
}

TEST(BuiltInGrant, EveryKeyIsForLocalContentOfTheMainWindowOnly) {
    // Local content, window "main" and no webview patterns; each key must hold exactly this one
    // entry.
    const GrantEntry expected{true, {"main"}, {}};
    for (const auto& [key, entries] : built_in().allowed) {
        ASSERT_EQ(entries.size(), 1u) << key;
        EXPECT_EQ(entries.front(), expected) << key;
    }
}

TEST(BuiltInGrant, GrantsWhatThePageUsesAndNothingThatWritesEndsOrMovesWindows) {
    // Keys the page relies on, including the two fs scope keys, must be present.
    for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open", "plugin:dialog|save",
                            "plugin:dialog|confirm", "plugin:fs|copy_file", "plugin:store|load", "plugin:store|get",
                            "plugin:store|delete", "plugin:store|save", "plugin:updater|check",
                            "plugin:updater|download_and_install", "plugin:process|restart", "plugin:opener|open_url",
                            "plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive", "plugin:app|shell_version",
                            "plugin:keyring|open", "plugin:keyring|get", "plugin:keyring|set"})
        EXPECT_TRUE(built_in().allowed.contains(std::string_view(key))) << key;
    // Keys that write, remove, end the process, open paths or change windows must be absent. Own
    // command names must be absent too, since the call table routes them without grant keys.
    for (const char* key :
         {"plugin:process|exit", "plugin:fs|write_text_file", "plugin:fs|write_file", "plugin:fs|remove",
          "plugin:fs|rename", "plugin:fs|truncate", "plugin:fs|open", "plugin:window|close", "plugin:window|set_title",
          "plugin:window|create", "plugin:opener|open_path", "check_ffmpeg", "validate_api_key"})
        EXPECT_FALSE(built_in().allowed.contains(std::string_view(key))) << key;
}

TEST(BuiltInGrant, CarriesTheFileAndAddressAllowListsInOrder) {
    const auto* fs = built_in().scope("fs");
    ASSERT_NE(fs, nullptr);
    std::vector<std::string> paths;
    // The allow list keeps the order in which it was written, and at() throws for an entry without
    // "path".
    for (const auto& item : fs->allow) paths.emplace_back(item.at("path").as_string());
    EXPECT_EQ(paths, (std::vector<std::string>{"$APPDATA/**", "$APPLOCALDATA/**", "$DOWNLOAD/**", "$DOCUMENT/**",
                                               "$DESKTOP/**", "$VIDEO/**"}));
    EXPECT_TRUE(fs->deny.empty());

    const auto* opener = built_in().scope("opener");
    ASSERT_NE(opener, nullptr);
    std::vector<std::string> urls;
    for (const auto& item : opener->allow) {
        // Each opener entry carries the url field and nothing else.
        EXPECT_EQ(item.size(), 1u);
        urls.emplace_back(item.at("url").as_string());
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(opener->deny.empty());
    EXPECT_EQ(built_in().scopes.size(), 2u);
}

struct BadGrantCase {
    // error_part only needs to appear somewhere in the description.
    const char* name;
    const char* capability;
    const char* catalogs;
    const char* error_part;
};

void PrintTo(const BadGrantCase& c, std::ostream* out) { *out << c.name; }

class BadGrantData : public ::testing::TestWithParam<BadGrantCase> {};

TEST_P(BadGrantData, IsRefusedWithTheCulpritNamed) {
    auto grant = resolve_grant(GetParam().capability, GetParam().catalogs);
    ASSERT_FALSE(grant.has_value());
    EXPECT_NE(grant.error().describe().find(GetParam().error_part), std::string::npos) << grant.error().describe();
}

// In service a, "default" grants command x, "loop" and "again" include each other, and "mixed"
// lists a command and an allow list at once.
constexpr const char* catalogs = R"({"a": {"default": {"commands": ["x"]}, "loop": {"include": ["again"]},
    "again": {"include": ["a:loop"]}, "mixed": {"commands": ["y"], "allow": [{"path": "$VIDEO/**"}]}}})";

// A capability must name a window and may not admit remote content. An inline allow list is
// refused on a permission that grants commands.
INSTANTIATE_TEST_SUITE_P(
    Table, BadGrantData,
    ::testing::Values(BadGrantCase{"NotJson", "{", catalogs, "capability is not valid JSON"},
                      BadGrantCase{"UnknownPermission", R"({"windows": ["main"], "permissions": ["a:nope"]})", catalogs,
                                   "unknown permission \"a:nope\""},
                      BadGrantCase{"UnknownService", R"({"windows": ["main"], "permissions": ["b:default"]})", catalogs,
                                   "\"b:default\" names an unknown service"},
                      BadGrantCase{"NotAnIdentifier", R"({"windows": ["main"], "permissions": ["default"]})", catalogs,
                                   "not of the form service:permission"},
                      BadGrantCase{"IncludeCycle", R"({"windows": ["main"], "permissions": ["a:loop"]})", catalogs,
                                   "\"a:loop\" includes itself"},
                      BadGrantCase{"CommandScope", R"({"windows": ["main"], "permissions": ["a:mixed"]})", catalogs,
                                   "mixes commands and a scope"},
                      BadGrantCase{"NoWindow", R"({"permissions": ["a:default"]})", catalogs, "names neither a window"},
                      BadGrantCase{"RemoteContent", R"({"windows": ["main"], "local": false, "permissions": []})",
                                   catalogs, "only local content"},
                      BadGrantCase{
                          "InlineScopeOnCommands",
                          R"({"windows": ["main"], "permissions": [{"identifier": "a:default", "allow": []}]})",
                          catalogs, "can only be given to a scope-only permission"}));

} // namespace
} // namespace corvellan::shell
