/*
 * Tests how the asset protocol turns a request path into a store key and then into an answer.
 * asset_key_for_path normalizes the path and decodes it with percent_decode_lossy. serve_asset
 * looks the key up in an AssetStore, falling back through the ".html" and index forms to the start
 * page. It picks the content type by extension and, for pages only, builds the
 * Content-Security-Policy: add_policy_sources extends the configured policy with the store's
 * hashes and with fresh nonces for the page's placeholders. The Serving fixture captures debug
 * records so the fallback order can be checked, and the last tests use small stores built with
 * TestStore.
 */
#include "shell/asset_protocol.hpp"

#include "config/build_settings.hpp"
#include "platform/log/log.hpp"
#include "shell/config.hpp"
#include "test_store.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace corvellan::shell {
namespace {

using testing::TestStore;

TEST(AssetKey, FollowsThePathRules) {
    struct Case {
        std::string_view request;
        std::string_view key;
    };
    // Empty and "/" name the start page, and a missing leading slash is added. Empty and "."
    // components are dropped, but ".." is kept as text. Escapes are decoded, an encoded slash
    // included, while a "%" without two hex digits after it stays as written.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"//", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/settings", "/settings"},
        {"/assets/index-abc.js/", "/assets/index-abc.js"},
        // Only one trailing slash goes; the empty component left by a second one is dropped.
        {"/assets/x.js//", "/assets/x.js"},
        {"/a//b/./c", "/a/b/c"},
        {"/a/../b", "/a/../b"},
        {"/caf%C3%A9.html", "/caf\xC3\xA9.html"},
        {"/a%2Fb", "/a/b"},
        {"%2Findex.html", "/index.html"},
        {"/bad%FF.html", "/bad\xEF\xBF\xBD.html"},
        {"/100%", "/100%"},
        {"/%zz", "/%zz"},
        {"/%4", "/%4"},
        {"/space%20name.txt", "/space name.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(asset_key_for_path(c.request), c.key) << '"' << c.request << '"';
}

TEST(PercentDecode, ReplacesInvalidUtf8WithOneReplacementPerMaximalRun) {
    struct Case {
        std::string_view encoded;
        std::string decoded;
    };
    // r is the replacement character in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // Hex digits may be lower case. A truncated but so-far-valid sequence gives one replacement
    // for the whole run. A sequence that is invalid from its first byte gives one replacement per
    // byte, so the three-byte surrogate gives three.
    const Case cases[] = {
        {"plain", "plain"},
        {"%41%42", "AB"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        // Truncated sequences: the valid prefix becomes one replacement.
        {"%E2%82", r},
        {"%E2%82x", r + "x"},
        {"%F0%9F%98", r},
        // Overlong forms, surrogates and out-of-range leads: each byte on its own.
        {"%C0%80", r + r},
        {"%ED%A0%80", r + r + r},
        {"%F5", r},
        {"%80", r},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_decode_lossy(c.encoded), c.decoded) << c.encoded;
}

// The sources are appended to the named directive, and every other directive is kept as it was; an
// empty list returns the policy unchanged. A missing directive is added at the end, seeded from
// default-src when there is one, and closed with ";". A policy without a trailing ";" stays
// without one.
TEST(PolicySources, AreAddedToTheirDirectiveAndNowhereElse) {
    const std::string policy = built_in_config(config::build_settings()).security.csp;
    const std::vector<std::string> one = {"'sha256-abc'"};
    const std::vector<std::string> two = {"'sha256-a'", "'nonce-b'"};
    struct Case {
        std::string_view policy;
        std::string_view directive;
        const std::vector<std::string>* sources;
        std::string_view expected;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {policy, "script-src", &one,
         "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' "
         "'sha256-abc'; connect-src 'self'; media-src 'self' blob: data:;"},
        {policy, "style-src", &two,
         "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'sha256-a' 'nonce-b'; "
         "script-src 'self'; connect-src 'self'; media-src 'self' blob: data:;"},
        {policy, "script-src", &none, policy},
        // A directive the policy lacks starts from default-src, so that nothing else is admitted.
        {"default-src 'self'", "script-src", &one, "default-src 'self'; script-src 'self' 'sha256-abc';"},
        {"img-src data:;", "script-src", &one, "img-src data:; script-src 'sha256-abc';"},
        // Directive names match without regard to case; a name that merely starts alike does not.
        {"SCRIPT-SRC 'self'", "script-src", &one, "SCRIPT-SRC 'self' 'sha256-abc'"},
        {"script-src-elem 'self'; script-src 'none'", "script-src", &one,
         "script-src-elem 'self'; script-src 'none' 'sha256-abc'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add_policy_sources(c.policy, c.directive, *c.sources), c.expected) << c.policy;
    }
}

TEST(ContentTypes, NameScriptsStylesheetsAndImages) {
    struct Case {
        std::string_view key;
        std::string_view type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},         {"/assets/index-x.js", "text/javascript"},
        {"/assets/m.mjs", "text/javascript"}, {"/assets/index-x.css", "text/css"},
        {"/vite.svg", "image/svg+xml"},       {"/a.png", "image/png"},
        {"/font.woff2", "font/woff2"},        {"/blob", "application/octet-stream"},
    };
    // Chosen by extension; an unknown or missing extension gives application/octet-stream.
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

// Captures the debug records of the fallbacks.
class Serving : public ::testing::Test {
protected:
    void SetUp() override {
        // Debug level for the library target, so the fallback records reach the capture.
        log::init(log::Filter::parse("corvellan_lib=debug"), log::ColorStyle::Never);
        // Records are gathered under mutex_, which debug_lines also takes while copying them.
        log::set_capture_for_tests([this](log::Level level, std::string_view, std::string_view message) {
            const std::scoped_lock lock(mutex_);
            if (level == log::Level::Debug) debug_.emplace_back(message);
        });
    }
    // The capture holds this fixture's pointer, so it is cleared before the fixture goes away.
    void TearDown() override { log::set_capture_for_tests({}); }

    std::vector<std::string> debug_lines() {
        const std::scoped_lock lock(mutex_);
        return debug_;
    }

    const std::string policy_ = built_in_config(config::build_settings()).security.csp;

private:
    std::mutex mutex_;
    std::vector<std::string> debug_;
};

// The first embedded file ending in .js, whatever its hashed name. It is empty when the store has
// none, which the test asserts against.
std::string script_path() {
    for (const EmbeddedAsset& asset : embedded_assets().list()) {
        if (asset.path.ends_with(".js")) return std::string(asset.path);
    }
    return {};
}

TEST_F(Serving, AnswersPagesWithThePolicyAndTheScriptHash) {
    // The script's hash and that of the page shell's inline script.
    const auto hashes = embedded_assets().csp_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 2u);
    const std::string expected_policy =
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' " +
        std::string(hashes[0].text) + " " + std::string(hashes[1].text) +
        "; connect-src 'self'; media-src 'self' blob: data:;";
    const auto index = embedded_assets().get("/index.html");
    ASSERT_TRUE(index);

    // Each request reaches the start page: empty and "/" by the key rules, "/index.html/" by
    // losing its trailing slash, and "/index" by the ".html" fallback.
    for (const std::string_view request : {"/", "", "/index.html", "/index.html/", "/index"}) {
        const auto answer = serve_asset(embedded_assets(), policy_, request);
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(answer->key, "/index.html");
        EXPECT_EQ(answer->content_type, "text/html");
        ASSERT_TRUE(answer->content_security_policy) << request;
        EXPECT_EQ(*answer->content_security_policy, expected_policy);
        EXPECT_EQ(answer->body, *index);
    }
}

TEST_F(Serving, FallsBackToTheStartPageAfterTheHtmlAndIndexForms) {
    // "/settings" is tried as "/settings.html", then as "/settings/index.html", then as the start
    // page. One debug record is logged per step, in that order, and the page keeps its policy.
    const auto answer = serve_asset(embedded_assets(), policy_, "/settings");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->key, "/index.html");
    EXPECT_TRUE(answer->content_security_policy);
    const auto lines = debug_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("/settings.html"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("/settings/index.html"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("/index.html"), std::string::npos) << lines[2];
}

TEST_F(Serving, AnswersOtherFilesUnchangedWithoutAPolicy) {
    const std::string script = script_path();
    ASSERT_FALSE(script.empty());
    struct Case {
        std::string request;
        std::string key;
        std::string_view type;
    };
    // Files lose a trailing slash as pages do, but they get no policy.
    const Case cases[] = {
        {script, script, "text/javascript"},
        {script + "/", script, "text/javascript"},
        {"/vite.svg", "/vite.svg", "image/svg+xml"},
    };
    for (const Case& c : cases) {
        const auto answer = serve_asset(embedded_assets(), policy_, c.request);
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->key, c.key);
        EXPECT_EQ(answer->content_type, c.type);
        EXPECT_FALSE(answer->content_security_policy) << c.request;
        EXPECT_EQ(answer->body, *embedded_assets().get(c.key));
    }
    // Each file is found on the first try, so no fallback is logged.
    EXPECT_TRUE(debug_lines().empty());
}

TEST_F(Serving, FailsWhenEvenTheStartPageIsMissing) {
    // The store holds no start page, so all three tries fail, one record is logged for each, and
    // no answer is given.
    TestStore test;
    test.add("/app.js", "export {}");
    const AssetStore store = test.make();
    const auto answer = serve_asset(store, policy_, "/missing");
    ASSERT_FALSE(answer);
    EXPECT_EQ(debug_lines().size(), 3u);
}

TEST_F(Serving, GivesEveryNoncePlaceholderANonceOfItsOwn) {
    TestStore test;
    // Two script placeholders and one style placeholder; each must get a nonce of its own.
    test.add("/index.html", "<script nonce=\"__CORVELLAN_SCRIPT_NONCE__\">a()</script>"
                            "<script nonce=\"__CORVELLAN_SCRIPT_NONCE__\">b()</script>"
                            "<style nonce=\"__CORVELLAN_STYLE_NONCE__\">p{}</style>");
    test.scripts = {{HashSource::Kind::Script, "'sha256-script'"}};
    const AssetStore store = test.make();

    const auto answer = serve_asset(store, policy_, "/");
    ASSERT_TRUE(answer);
    const std::string body(answer->body.begin(), answer->body.end());
    EXPECT_EQ(body.find("__CORVELLAN_"), std::string::npos) << body;
    // A nonce is written as 32 lower-case hex digits.
    const std::regex nonce_attribute("nonce=\"([0-9a-f]{32})\"");
    std::vector<std::string> nonces;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce_attribute); it != std::sregex_iterator(); ++it)
        nonces.push_back((*it)[1]);
    ASSERT_EQ(nonces.size(), 3u);
    EXPECT_NE(nonces[0], nonces[1]);
    const std::string& csp = *answer->content_security_policy;
    // Script nonces follow the store's hash in script-src, in page order; the style nonce goes to
    // style-src after 'unsafe-inline'.
    EXPECT_NE(csp.find("script-src 'self' 'sha256-script' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "';"),
              std::string::npos)
        << csp;
    EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonces[2] + "';"), std::string::npos) << csp;

    // Each answer gets new nonces.
    const auto again = serve_asset(store, policy_, "/");
    ASSERT_TRUE(again);
    // Serving the same page again gives a different policy, because its nonces are new.
    EXPECT_NE(*again->content_security_policy, csp);
}

} // namespace
} // namespace corvellan::shell
