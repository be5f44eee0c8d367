#include "updater_fixture.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>

#include <functional>

namespace corvellan::shell::updater::testing {
namespace {

using ::testing::StartsWith;

class UpdaterCheck : public UpdaterTest {
protected:
    void serve_manifest(std::string body) {
        server.serve("/downloads/corvellan/latest.json", HttpsServer::Reply::json(std::move(body)));
    }
};

TEST_F(UpdaterCheck, NewerVersionAnswersAllSixFields) {
    const std::string published = manifest("v1.2.0", server.url("/packages/corvellan"), "c2lnbmF0dXJl");
    serve_manifest(published);

    auto answer = call("check");
    ASSERT_TRUE(answer) << answer.error();
    const auto metadata = boost::json::parse(*answer).as_object();
    std::vector<std::string> keys;
    for (const auto& member : metadata) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_TRUE(metadata.at("rid").is_number());
    EXPECT_EQ(metadata.at("currentVersion"), "1.0.2");
    EXPECT_EQ(metadata.at("version"), "1.2.0");
    EXPECT_EQ(metadata.at("date"), "2026-12-01T10:30:00Z");
    EXPECT_EQ(metadata.at("body"), "Corrections et nouveautés");
    EXPECT_EQ(metadata.at("rawJson"), boost::json::parse(published));

    // Every check names its own update.
    auto again = call("check");
    ASSERT_TRUE(again);
    EXPECT_NE(boost::json::parse(*again).at("rid"), metadata.at("rid"));
}

TEST_F(UpdaterCheck, SameOrOlderVersionAnswersNull) {
    // The configuration's 1.0.2 counts, not the banner's 1.0.1; a pre-release of 1.0.2 ranks below it.
    for (std::string_view version : {"1.0.2", "v1.0.2", "1.0.2+rebuilt", "1.0.2-rc.1", "1.0.1", "0.9.9"}) {
        serve_manifest(manifest(version, server.url("/packages/corvellan"), "c2ln"));
        auto answer = call("check");
        ASSERT_TRUE(answer) << version << ": " << answer.error();
        EXPECT_EQ(*answer, "null") << version;
    }
}

TEST_F(UpdaterCheck, AFaultyManifestFailsWithWhatIsWrong) {
    const std::string endpoint = server.url("/downloads/corvellan/latest.json");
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
        settings.endpoints = {endpoint};
        c.arrange();
        restart_service();
        const auto result = call("check");
        ASSERT_FALSE(result) << c.name << " answered " << *result;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

TEST_F(UpdaterCheck, TheNextEndpointIsTriedWhenOneFails) {
    serve_manifest(manifest("1.3.0", server.url("/packages/corvellan"), "c2ln"));
    settings.endpoints = {server.url("/gone.json"), server.url("/downloads/corvellan/latest.json")};
    auto answer = call("check");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(boost::json::parse(*answer).at("version"), "1.3.0");
}

TEST_F(UpdaterCheck, ACertificateFromAnotherAuthorityIsRefused) {
    serve_manifest(manifest("1.3.0", server.url("/packages/corvellan"), "c2ln"));
    settings.trust_anchor.reset();
    auto answer = call("check");
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), StartsWith("error sending request for url (" + server.url("/")));
}

} // namespace
} // namespace corvellan::shell::updater::testing
