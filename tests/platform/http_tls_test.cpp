// A refused certificate keeps the client's fixed text, which callers show as the Parts fix it, and
// says why in its cause and in the log: a closed port and a refused certificate read alike.
#include "platform/http/http.hpp"
#include "platform/log/log.hpp"

#include "https_server.hpp"
#include "scratch_folder.hpp"
#include "target_log.hpp"
#include "test_certificates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvellan::platform::http {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(HttpTls, ARefusedCertificateKeepsTheTextAndLogsItsCause) {
    const corvellan::testing::ScratchFolder scratch;
    const auto certificates = corvellan::testing::TestCertificates::make(scratch.make_folder("tls"));
    corvellan::testing::HttpsServer server(certificates.server_certificate, certificates.server_key);
    server.serve("/latest.json", corvellan::testing::HttpsServer::Reply::json("{}"));
    const std::string trusted_url = server.url("/latest.json");
    const std::string port = trusted_url.substr(trusted_url.rfind(':') + 1);
    auto client = Client::create();
    ASSERT_TRUE(client);

    struct Case {
        std::string name;
        std::string url;
        bool trusted;
        std::string cause;
    };
    const Case cases[] = {
        {"an authority not trusted", trusted_url, false,
         "SSL certificate problem: unable to get local issuer certificate"},
        {"another host's certificate", "https://localhost:" + port, true,
         "SSL: no alternative certificate subject name matches target host name 'localhost'"},
    };
    for (const auto& c : cases) {
        corvellan::testing::TargetLog log(log::target::lib);
        Request request;
        request.url = c.url;
        if (c.trusted) request.options.trust_anchor = certificates.ca_certificate;
        auto answer = client->send(std::move(request));
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().outermost(), "error sending request for url (" + c.url + ")") << c.name;
        EXPECT_EQ(answer.error().root(), c.cause) << c.name;
        EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr(c.url), HasSubstr(c.cause)))) << c.name;
    }
    // A closed port is no certificate problem, and is not logged as one.
    corvellan::testing::TargetLog log(log::target::lib);
    Request closed;
    closed.url = "https://127.0.0.1:9/";
    ASSERT_FALSE(client->send(std::move(closed)));
    EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

} // namespace
} // namespace corvellan::platform::http
