/*
 * Tests the updater's check call against a local HTTPS server. The tests cover which manifests
 * yield an update's metadata, which yield null, and the exact error text for a faulty manifest,
 * endpoint, certificate, signature or size. Each test serves a manifest, sometimes changes
 * settings and restarts the service, calls check, and compares the answer or the error. Signatures
 * come from sign with a trusted comment built by release, so a test can make genuine signatures
 * that name other releases.
 */
#include "platform/log/log.hpp"
#include "target_log.hpp"
#include "updater_fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>

#include <functional>

namespace corvellan::shell::updater::testing {
namespace {

using corvellan::testing::base64;
using ::testing::Contains;
using ::testing::HasSubstr;

class UpdaterCheck : public UpdaterTest {
protected:
    // Serves body as JSON at the path the tests use as the manifest endpoint.
    void serve_manifest(std::string body) {
        server.serve("/downloads/corvellan/latest.json", HttpsServer::Reply::json(std::move(body)));
    }
};

TEST_F(UpdaterCheck, NewerVersionAnswersAllSixFields) {
    const std::string published =
        manifest("v1.2.0", server.url("/packages/corvellan"), base64(sign("package", release("1.2.0"))));
    serve_manifest(published);

    auto answer = call("check");
    ASSERT_TRUE(answer) << answer.error();
    const auto metadata = boost::json::parse(*answer).as_object();
    // Keys are collected in the object's order, so the comparison checks both the six names and
    // their order.
    std::vector<std::string> keys;
    for (const auto& member : metadata) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_TRUE(metadata.at("rid").is_number());
    EXPECT_EQ(metadata.at("currentVersion"), "1.0.2");
    EXPECT_EQ(metadata.at("version"), "1.2.0");
    EXPECT_EQ(metadata.at("date"), "2026-12-01T10:30:00Z");
    EXPECT_EQ(metadata.at("body"), "Corrections et nouveautés");
    // rawJson holds the whole manifest as JSON. It is compared as parsed values, so spacing in the
    // served text does not matter.
    EXPECT_EQ(metadata.at("rawJson"), boost::json::parse(published));

    // Every check names its own update.
    auto again = call("check");
    ASSERT_TRUE(again);
    EXPECT_NE(boost::json::parse(*again).at("rid"), metadata.at("rid"));
}

TEST_F(UpdaterCheck, SameOrOlderVersionAnswersNull) {
    // The configuration's 1.0.2 counts, not the banner's 1.0.1; a pre-release of 1.0.2 ranks below it.
    for (std::string_view version : {"1.0.2", "v1.0.2", "1.0.2+rebuilt", "1.0.2-rc.1", "1.0.1", "0.9.9"}) {
        // The same package address and signature go with every version, so only the version
        // differs between the six checks.
        serve_manifest(manifest(version, server.url("/packages/corvellan"), "c2ln"));
        auto answer = call("check");
        ASSERT_TRUE(answer) << version << ": " << answer.error();
        // "null" is the answer's JSON text when no update is offered.
        EXPECT_EQ(*answer, "null") << version;
    }
}

TEST_F(UpdaterCheck, AFaultyManifestFailsWithWhatIsWrong) {
    const std::string endpoint = server.url("/downloads/corvellan/latest.json");
    // Each case arranges one fault and names the full error text expected for it.
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no entry for the target",
         [&] {
             serve_manifest(
                 R"({"version":"1.2.0","notes":"","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"c"}}})");
         },
         "The update manifest has no entry for the platform linux-x86_64"},
        {"an http endpoint", [&] { settings.endpoints = {"http://127.0.0.1:1/downloads/corvellan/latest.json"}; },
         "The update endpoint is not an HTTPS address: http://127.0.0.1:1/downloads/corvellan/latest.json"},
        {"a redirect to http",
         [&] {
             server.serve("/downloads/corvellan/latest.json",
                          HttpsServer::Reply::redirect("http://127.0.0.1:1/latest.json"));
         },
         "The update manifest was redirected to an address that is not HTTPS"},
        {"not JSON", [&] { serve_manifest("<html>Maintenance</html>"); },
         "The update manifest is not JSON: syntax error"},
        {"a 404", [&] { server.serve("/downloads/corvellan/latest.json", HttpsServer::Reply::status_only(404)); },
         "The update server answered 404 Not Found for the update manifest (" + endpoint + ")"},
        {"no version", [&] { serve_manifest(R"({"notes":"","platforms":{}})"); },
         "The update manifest lacks the key \"version\""},
        {"an unreadable version", [&] { serve_manifest(R"({"version":"1.2","notes":"","platforms":{}})"); },
         "The update manifest's version \"1.2\" is not a semantic version"},
        {"a url that is no text",
         [&] {
             serve_manifest(R"({"version":"1.2.0","notes":"","platforms":{"linux-x86_64":{"url":7,"signature":"c"}}})");
         },
         "The update manifest's entry for the platform linux-x86_64's \"url\" is not a text"},
        {"a date that is not RFC 3339",
         [&] { serve_manifest(R"({"version":"1.2.0","notes":"","pub_date":"1 Dec 2026","platforms":{}})"); },
         "The update manifest's pub_date is not an RFC 3339 date and time"},
    };
    for (const auto& c : cases) {
        // Setting the endpoint again undoes the http case's change for the cases after it.
        settings.endpoints = {endpoint};
        c.arrange();
        // Restarted after arranging, so a changed setting is in force for this check.
        restart_service();
        const auto result = call("check");
        // The streamed message, dereference included, is evaluated only when the assertion fails,
        // that is, when result holds an answer.
        ASSERT_FALSE(result) << c.name << " answered " << *result;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

TEST_F(UpdaterCheck, TheNextEndpointIsTriedWhenOneFails) {
    serve_manifest(manifest("1.3.0", server.url("/packages/corvellan"), base64(sign("package", release("1.3.0")))));
    // The first endpoint is a path the server does not serve. The check moves on to the second and
    // answers its version.
    settings.endpoints = {server.url("/gone.json"), server.url("/downloads/corvellan/latest.json")};
    auto answer = call("check");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(boost::json::parse(*answer).at("version"), "1.3.0");
}

// The same text as a closed port would give, then the engine's reason; the log has it too.
TEST_F(UpdaterCheck, ACertificateRefusalSaysWhy) {
    const std::string endpoint = server.url("/downloads/corvellan/latest.json");
    serve_manifest(manifest("1.3.0", server.url("/packages/corvellan"), "c2ln"));
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string url;
        std::string reason;
    };
    // The server's own port under the host name localhost, which, as the expected reason shows,
    // its certificate does not name.
    const std::string localhost = "https://localhost:" + endpoint.substr(endpoint.rfind(':') + 1);
    const std::vector<Case> cases = {
        {"an authority the program does not trust", [&] { settings.trust_anchor.reset(); }, endpoint,
         "SSL certificate problem: unable to get local issuer certificate"},
        {"a certificate for another host", [&] { settings.endpoints = {localhost}; }, localhost,
         "SSL: no alternative certificate subject name matches target host name 'localhost'"},
    };
    for (const auto& c : cases) {
        // Both settings are put back before each case, so one case's change does not reach the
        // next.
        settings.endpoints = {endpoint};
        settings.trust_anchor = certificates.ca_certificate;
        c.arrange();
        restart_service();
        // The log capture begins after the restart, so the lines looked at come from this check.
        corvellan::testing::TargetLog log(log::target::lib);
        auto answer = call("check");
        ASSERT_FALSE(answer) << c.name;
        // The error has a fixed prefix naming the URL, followed by the TLS engine's own reason.
        EXPECT_EQ(answer.error(), "error sending request for url (" + c.url + "): " + c.reason) << c.name;
        const auto lines = log.lines();
        EXPECT_THAT(lines, Contains(HasSubstr(c.reason))) << c.name;
    }
}

// The manifest of a lying server: newer than the running version, while the genuine signature it
// carries is that of another release. Only the signed comment says which release a package is.
TEST_F(UpdaterCheck, AManifestWhoseSignatureNamesAnotherReleaseIsRefused) {
    const std::string package = "a genuine build, signed by the program's key\n";
    const std::string refused = "The update package was refused: ";
    struct Case {
        std::string manifest_version;
        std::string trusted_comment;
        std::string expected;
    };
    // The manifest stays at 1.2.0 and only the signed trusted comment changes. The comments name a
    // wrong version, a pre-release, a leading v, another platform or another tool, or break the
    // three-word form with extra fields, an extra word or a doubled space.
    const std::vector<Case> cases = {
        {"1.2.0", release("1.0.1"), refused + "the signature is for version 1.0.1, not the manifest's 1.2.0"},
        {"1.2.0", release("1.2.1"), refused + "the signature is for version 1.2.1, not the manifest's 1.2.0"},
        {"1.2.0", release("1.2.0-rc.1"), refused + "the signature is for version 1.2.0-rc.1, not the manifest's 1.2.0"},
        {"1.2.0", release("v1.2.0"), refused + "the signature is for version v1.2.0, not the manifest's 1.2.0"},
        {"1.2.0", release("1.2.0", "windows-x86_64"),
         refused + "the signature is for the platform windows-x86_64, not linux-x86_64"},
        {"1.2.0", "othertool 1.2.0 linux-x86_64", refused + "the signature is for othertool, not corvellan"},
        {"1.2.0", "timestamp:1700000000\tfile:corvellan\thashed",
         refused + "the signature names no release: its trusted comment is not \"corvellan <version> <platform>\""},
        {"1.2.0", "corvellan 1.2.0 linux-x86_64 extra",
         refused + "the signature names no release: its trusted comment is not \"corvellan <version> <platform>\""},
        {"1.2.0", "corvellan  1.2.0 linux-x86_64",
         refused + "the signature names no release: its trusted comment is not \"corvellan <version> <platform>\""},
    };
    for (const auto& c : cases) {
        // Each trusted comment is tried under both signature forms that sign can make.
        for (const bool legacy : {false, true}) {
            const std::string name = c.trusted_comment + (legacy ? " (legacy)" : "");
            publish(c.manifest_version, package, sign(package, c.trusted_comment, legacy));
            auto answer = call("check");
            // If the check wrongly offers the update, the test goes on to download and install, so
            // the checks below also catch a package fetched or installed.
            if (answer) {
                ADD_FAILURE() << name << " was offered: " << *answer;
                // What it would then do: install the build that the signature is for.
                const auto rid = boost::json::parse(*answer).at("rid").to_number<std::uint64_t>();
                call("download_and_install", {{"rid", rid}, {"onEvent", boost::json::object{{"channel", 1}}}});
            } else {
                EXPECT_EQ(answer.error(), c.expected) << name;
            }
            // The request count covers the whole test, so it must still be 0 after every case.
            EXPECT_EQ(server.requests("/packages/corvellan"), 0u) << name << ": the package was downloaded";
            EXPECT_EQ(corvellan::testing::read_file(executable), "old program\n") << name << ": installed";
        }
    }
}

// The version is the manifest's as a semantic version: a leading "v" and build metadata are not
// part of it, and the signature need not write them.
TEST_F(UpdaterCheck, TheSignatureNamesTheVersionWithoutItsDecorations) {
    // Pairs of the published version and the version the signature names; the answer must report
    // the signed form.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"v1.2.0", "1.2.0"}, {"1.2.0+build.7", "1.2.0"}, {"1.3.0-beta.2", "1.3.0-beta.2"}};
    for (const auto& [version, signed_as] : cases) {
        publish(version, "package", sign("package", release(signed_as)));
        auto answer = call("check");
        ASSERT_TRUE(answer) << version << ": " << answer.error();
        EXPECT_EQ(boost::json::parse(*answer).at("version").as_string(), signed_as) << version;
    }
}

// The check runs at every start: an endless or huge answer must not take the memory with it.
TEST_F(UpdaterCheck, AManifestOver1MiBIsRefused) {
    const std::string endpoint = server.url("/downloads/corvellan/latest.json");
    // padded(n) is n bytes: spaces, then this manifest. padded(1 MiB), for example, is 1048576
    // bytes whose last valid.size() bytes are the manifest.
    const std::string valid = manifest("1.2.0", server.url("/packages/corvellan"), base64(sign("p", release("1.2.0"))));
    // Valid JSON all the same: what is refused is the size alone.
    const auto padded = [&](std::size_t size) { return std::string(size - valid.size(), ' ') + valid; };
    auto chunked = HttpsServer::Reply::json(padded(3 * 1024 * 1024));
    chunked.chunked = true;
    struct Case {
        std::string name;
        HttpsServer::Reply reply;
    };
    // Three ways over the limit: 3 MiB streamed chunked with no length, 3 MiB with its length, and
    // an announced 2 MiB whose body is just "{", which can only be refused on the announcement.
    const std::vector<Case> cases = {
        {"3 MiB without a length", chunked},
        {"3 MiB with its length", HttpsServer::Reply::json(padded(3 * 1024 * 1024))},
        {"a length of 2 MiB announced", HttpsServer::Reply::announcing(2 * 1024 * 1024, "{")},
    };
    for (const auto& c : cases) {
        server.serve("/downloads/corvellan/latest.json", c.reply);
        auto answer = call("check");
        ASSERT_FALSE(answer) << c.name << " was read";
        EXPECT_EQ(answer.error(), "The update manifest is larger than 1 MiB (" + endpoint + ")") << c.name;
    }
    // Exactly 1048576 bytes passes, so the limit allows 1 MiB itself and refuses only more.
    serve_manifest(padded(1024 * 1024));
    auto whole = call("check");
    EXPECT_TRUE(whole) << "a manifest of exactly 1 MiB: " << whole.error();
}

TEST_F(UpdaterCheck, AnEndlessManifestIsCutOffAt1MiB) {
    // 64 KiB of spaces repeated without end; the check has to stop reading once it has passed 1
    // MiB.
    server.serve("/downloads/corvellan/latest.json",
                 HttpsServer::Reply::repeated_forever(std::string(64 * 1024, ' '), "application/json"));
    auto answer = call("check");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "The update manifest is larger than 1 MiB (" + server.url("/downloads/corvellan/latest.json") + ")");
    // And the service goes on.
    serve_manifest(manifest("1.0.1", server.url("/packages/corvellan"), "c2ln"));
    // 1.0.1 is not newer, so a working service answers "null". value_or turns a failed call into
    // text that cannot match.
    EXPECT_EQ(call("check").value_or("failed"), "null");
}

} // namespace
} // namespace corvellan::shell::updater::testing
