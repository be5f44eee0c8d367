/*
 * Checks how check_call judges a page's call against the built-in grant, and the matchers the
 * grant relies on. A table of keys and origins gives each call either its exact refusal message or
 * its route. Around it, single tests show how a key splits into service and command, how the
 * denied set outweighs the allowed map, and how a webview pattern alone can admit a call.
 * wildcard_match is then checked on its own, and UrlScope is checked as built from the grant's
 * opener scope and from a scope made by hand. The grant is resolved once and shared by every test
 * that does not need a changed copy.
 */
#include "shell/acl/call_check.hpp"
#include "shell/acl/patterns.hpp"
#include "shell/acl/url_scope.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell {
namespace {

// Resolved on first use and kept for the whole run; a test that changes a grant copies it first,
// as DeniedKeyIsRefusedEvenWhenGranted does.
const ResolvedGrant& built_in() {
    static const ResolvedGrant grant = *built_in_grant();
    return grant;
}

// Window "main", webview "main", local content; the OtherWindow and RemoteContent rows each change
// one of these fields and are refused.
constexpr CallOrigin main_page{"main", "main", true};

// One row of the call table; name is used only in failure output, through PrintTo.
struct CallCase {
    const char* name;
    const char* key;
    CallOrigin origin;
    // Empty when the call passes.
    const char* refusal;
    // Compared only when refusal is empty; the Service default fits every grant key, so only the
    // own-command and channel rows set it.
    CallRoute::Kind route = CallRoute::Kind::Service;
};

// Lets GoogleTest show the row's name when a case fails, instead of the raw bytes of the struct.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class PageCall : public ::testing::TestWithParam<CallCase> {};

// A non-empty refusal demands an error whose outermost message is exactly that text. Otherwise the
// call must pass, with the error's description printed if it does not, and its route kind must
// match.
TEST_P(PageCall, IsRoutedOrRefusedAsTheGrantSays) {
    const auto& c = GetParam();
    auto verdict = check_call(built_in(), c.key, c.origin);
    if (*c.refusal) {
        ASSERT_FALSE(verdict.has_value());
        EXPECT_EQ(verdict.error().outermost(), c.refusal);
    } else {
        ASSERT_TRUE(verdict.has_value()) << verdict.error().describe();
        EXPECT_EQ(verdict->kind, c.route);
    }
}

// A key without the "plugin:" prefix is routed as an own command from local content, even one
// differing from a known name only in case, and is refused from remote content. A prefixed key
// passes only when the grant lists it for window "main". "main2" is refused because names match as
// whole text, and "plugin:event", which has no command part, is refused like an unknown key. The
// channel fetch passes from any local window, even with an empty webview label.
INSTANTIATE_TEST_SUITE_P(
    Table, PageCall,
    ::testing::Values(
        // The program's own commands never consult the grant, whichever window of its own calls;
        // content that is not the program's own gets nothing at all.
        CallCase{"OwnCommand", "check_ffmpeg", main_page, "", CallRoute::Kind::OwnCommand},
        CallCase{"UngrantedOwnCommand", "validate_api_key", main_page, "", CallRoute::Kind::OwnCommand},
        CallCase{
            "OwnCommandFromAnotherWindow", "process_video", {"other", "other", true}, "", CallRoute::Kind::OwnCommand},
        CallCase{"OwnCommandFromRemoteContent",
                 "uninstall_ffmpeg",
                 {"main", "main", false},
                 "Command uninstall_ffmpeg not allowed by ACL"},
        CallCase{"ChannelFetchFromRemoteContent",
                 "plugin:__channel__|fetch",
                 {"main", "main", false},
                 "Command plugin:__channel__|fetch not allowed by ACL"},
        CallCase{"UnknownOwnName", "Check_ffmpeg", main_page, "", CallRoute::Kind::OwnCommand},
        CallCase{"Listen", "plugin:event|listen", main_page, ""},
        CallCase{"Restart", "plugin:process|restart", main_page, ""},
        CallCase{"CopyFile", "plugin:fs|copy_file", main_page, ""},
        CallCase{"Exit", "plugin:process|exit", main_page, "Command plugin:process|exit not allowed by ACL"},
        CallCase{"WriteFile", "plugin:fs|write_text_file", main_page,
                 "Command plugin:fs|write_text_file not allowed by ACL"},
        CallCase{"Remove", "plugin:fs|remove", main_page, "Command plugin:fs|remove not allowed by ACL"},
        CallCase{"Rename", "plugin:fs|rename", main_page, "Command plugin:fs|rename not allowed by ACL"},
        CallCase{"CloseWindow", "plugin:window|close", main_page, "Command plugin:window|close not allowed by ACL"},
        CallCase{"SetTitle", "plugin:window|set_title", main_page,
                 "Command plugin:window|set_title not allowed by ACL"},
        CallCase{"OpenPath", "plugin:opener|open_path", main_page,
                 "Command plugin:opener|open_path not allowed by ACL"},
        CallCase{"UnknownService", "plugin:nothing|listen", main_page,
                 "Command plugin:nothing|listen not allowed by ACL"},
        CallCase{"NoCommandPart", "plugin:event", main_page, "Command plugin:event not allowed by ACL"},
        CallCase{"OtherWindow",
                 "plugin:event|listen",
                 {"settings", "settings", true},
                 "Command plugin:event|listen not allowed by ACL"},
        CallCase{"RemoteContent",
                 "plugin:event|listen",
                 {"main", "main", false},
                 "Command plugin:event|listen not allowed by ACL"},
        CallCase{"LabelIsNotAPrefix",
                 "plugin:event|listen",
                 {"main2", "", true},
                 "Command plugin:event|listen not allowed by ACL"},
        CallCase{"ChannelFetch", "plugin:__channel__|fetch", {"other", "", true}, "", CallRoute::Kind::ChannelFetch}));

// The text between "plugin:" and the bar becomes the service and the rest becomes the command, so
// this key gives "updater" and "download_and_install".
TEST(PageCall, SplitsServiceAndCommand) {
    auto verdict = check_call(built_in(), "plugin:updater|download_and_install", main_page);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->service, "updater");
    EXPECT_EQ(verdict->command, "download_and_install");
}

TEST(PageCall, DeniedKeyIsRefusedEvenWhenGranted) {
    // A copy, so the shared built-in grant stays unchanged for the other tests.
    ResolvedGrant grant = built_in();
    // Adding the key to denied refuses it although allowed still holds it, while its neighbour
    // "plugin:event|listen" keeps passing.
    grant.denied.insert("plugin:event|emit");
    EXPECT_EQ(check_call(grant, "plugin:event|emit", main_page).error().outermost(),
              "Command plugin:event|emit not allowed by ACL");
    EXPECT_TRUE(check_call(grant, "plugin:event|listen", main_page).has_value());
}

TEST(PageCall, WebviewPatternAloneAdmits) {
    // Starts empty, so this one key is the only grant. With no window list, the webview pattern is
    // the only way in.
    ResolvedGrant grant;
    grant.allowed["plugin:event|listen"].push_back(GrantEntry{true, {}, {"panel-*"}});
    // "panel-*" is matched against the origin's second field. Swapping the labels puts "main"
    // there, and the call is refused.
    EXPECT_TRUE(check_call(grant, "plugin:event|listen", {"main", "panel-left", true}).has_value());
    EXPECT_FALSE(check_call(grant, "plugin:event|listen", {"panel-left", "main", true}).has_value());
}

struct WildcardCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// Brackets keep an empty pattern or empty text visible in the failure output.
void PrintTo(const WildcardCase& c, std::ostream* out) { *out << '[' << c.pattern << "] [" << c.text << ']'; }

class Wildcard : public ::testing::TestWithParam<WildcardCase> {};

// wildcard_match must cover the whole text, so "main" matches neither "main2" nor "mai".
TEST_P(Wildcard, MatchesTheWholeText) {
    EXPECT_EQ(wildcard_match(GetParam().pattern, GetParam().text), GetParam().matches)
        << GetParam().pattern << " ~ " << GetParam().text;
}

// In "a*b*c" against "aXbYbZc", the stars can take "X" and "YbZ", so the match holds; "aXbY" lacks
// the final "c". "a**" matches "a" because both stars may be empty, and an empty pattern matches
// only empty text.
INSTANTIATE_TEST_SUITE_P(Table, Wildcard,
                         ::testing::Values(WildcardCase{"main", "main", true}, WildcardCase{"main", "main2", false},
                                           WildcardCase{"main", "mai", false}, WildcardCase{"*", "", true},
                                           WildcardCase{"a*b*c", "aXbYbZc", true}, WildcardCase{"a*b*c", "aXbY", false},
                                           WildcardCase{"*.x", "a.x.x", true}, WildcardCase{"a**", "a", true},
                                           WildcardCase{"", "", true}, WildcardCase{"", "a", false}));

struct UrlCase {
    const char* url;
    bool opens;
};

// An empty URL would print as nothing, so it is named "empty".
void PrintTo(const UrlCase& c, std::ostream* out) { *out << (*c.url ? c.url : "empty"); }

class OpenerAddress : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenerAddress, OpensOnlyTheFourSchemes) {
    // Built from the built-in grant's opener allow list of mailto, tel, http and https patterns.
    // from takes the scope by pointer, and a missing scope would fail the ASSERT below.
    auto scope = UrlScope::from(built_in().scope("opener"));
    ASSERT_TRUE(scope.has_value());
    EXPECT_EQ(scope->allows(GetParam().url), GetParam().opens) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, OpenerAddress,
                         ::testing::Values(UrlCase{"https://example.org/a?b", true}, UrlCase{"http://x", true},
                                           UrlCase{"mailto:someone@example.org", true}, UrlCase{"tel:+3312345", true},
                                           UrlCase{"ftp://example.org/file", false},
                                           UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
                                           UrlCase{"https:/one-slash", false}, UrlCase{" https://x", false},
                                           UrlCase{"", false}));

// A URL matching both an allow and a deny pattern is refused; one matching only the allow pattern
// opens.
TEST(OpenerAddress, DenyPatternWins) {
    ServiceScope scope;
    scope.allow.push_back({{"url", "https://*"}});
    scope.deny.push_back({{"url", "https://blocked.example/*"}});
    auto urls = UrlScope::from(&scope);
    ASSERT_TRUE(urls.has_value());
    EXPECT_TRUE(urls->allows("https://fine.example/"));
    EXPECT_FALSE(urls->allows("https://blocked.example/x"));
}

} // namespace
} // namespace corvellan::shell
