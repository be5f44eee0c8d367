/*
 * Tests the validate_api_key command end to end: each check builds a call with make_call,
 * dispatches it through lib::invoke_handler with an environment aimed at a FakeService, and waits
 * on the probe for the answer. The fixture's FakeService records every request, so a test can see
 * whether the check reached the network and what it sent. The cases cover the shape test on the
 * key before any request, the mapping of HTTP status to true or false, not waiting for a reply
 * body, the wording of failures, and stopping a check in flight when the task set ends.
 */
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"

#include "call_probe.hpp"
#include "fake_service.hpp"
#include "thread_names.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvellan::groq {
namespace {

using testing::FakeService;
using testing::Reply;

// Runs the command through the command table, as the page's calls arrive, against the service at
// `base_url`.
lib::Answer validate_at(std::string_view arguments_json, std::string base_url) {
    // The probe owns the call, and its wait() blocks until the handler posts an answer.
    auto probe = corvellan::testing::make_call("validate_api_key", arguments_json);
    // A fresh AppState and TaskSet per call, so nothing carries over between cases in a loop.
    lib::CommandEnvironment environment{std::make_shared<lib::AppState>(), nullptr,
                                        std::make_shared<platform::TaskSet>()};
    // Set before invoke_handler so the command's request goes to base_url.
    environment.settings.service_base_url = std::move(base_url);
    // Only the dispatch result is checked here; the command's own answer arrives later through the
    // probe.
    EXPECT_TRUE(lib::invoke_handler(probe.call, environment));
    return probe.wait();
}

// The key is pasted in with no escaping, so only keys without quotes or backslashes give valid
// JSON; the CR LF case at the end of the failures test writes its JSON by hand.
std::string arguments(std::string_view api_key) { return R"({"apiKey":")" + std::string(api_key) + R"("})"; }

class ValidateApiKey : public ::testing::Test {
protected:
    // Against the scripted service.
    lib::Answer validate(std::string_view arguments_json) { return validate_at(arguments_json, service.base_url()); }

    // Each test gets its own service, and validate() points every call at its base_url.
    FakeService service;
};

TEST_F(ValidateApiKey, ShapeIsTestedBeforeAnythingIsSent) {
    // Every request gets a 200, so a case's answer depends only on whether its key passes the
    // shape test.
    service.set_handler([](const testing::RecordedRequest&) { return Reply::json(200, R"({"data":[]})"); });
    struct Case {
        std::string key;
        bool sent;
    };
    // The prefix must be exactly lowercase "gsk_" at the start, and the key must reach 20 bytes:
    // 15 letters give 19 and fail, 16 give 20 and pass. The accented case passes because length
    // counts bytes: 4 + 8 × 2 = 20.
    for (const auto& [api_key, sent] : std::vector<Case>{
             {"gsk_" + std::string(15, 'a'), false},
             {"gsk_" + std::string(16, 'a'), true},
             {"GSK_" + std::string(16, 'a'), false},
             {"Gsk_" + std::string(16, 'a'), false},
             {" gsk_" + std::string(16, 'a'), false},
             {"gsk" + std::string(17, 'a'), false},
             // 20 bytes, 14 characters.
             {"gsk_éééééééé", true},
             {"", false},
         }) {
        SCOPED_TRACE(api_key);
        // Requests pile up over the loop, so each case counts from its own starting point.
        const std::size_t before = service.request_count();
        EXPECT_EQ(validate(arguments(api_key)), lib::Answer(sent ? "true" : "false"));
        // A key that fails the shape test answers false with no request made at all.
        EXPECT_EQ(service.request_count(), before + (sent ? 1 : 0));
        if (sent) {
            // back() is this case's request, since exactly one was just added.
            auto seen = service.requests().back();
            EXPECT_EQ(seen.method, "GET");
            EXPECT_EQ(seen.path, "/v1/models");
            EXPECT_EQ(seen.header("Authorization"), "Bearer " + api_key);
            // The check is a bodiless GET on /v1/models carrying the key as a bearer token.
            EXPECT_EQ(seen.body_size, 0U);
        }
    }
}

TEST_F(ValidateApiKey, OnlyA2xxStatusAcceptsTheKey) {
    const std::string key = "gsk_0123456789abcdefghij";
    struct Case {
        int status;
        bool accepted;
    };
    // Every status from 200 to 299 accepts; redirects and client or server errors answer false
    // rather than failing.
    for (const auto& [status, accepted] : {Case{200, true}, Case{204, true}, Case{299, true}, Case{401, false},
                                           Case{403, false}, Case{429, false}, Case{500, false}, Case{302, false}}) {
        SCOPED_TRACE(status);
        // One queued reply per case; the error body is the same for all, so the status alone
        // decides.
        service.enqueue(Reply::json(status, R"({"error":{"message":"whatever"}})"));
        EXPECT_EQ(validate(arguments(key)), lib::Answer(accepted ? "true" : "false"));
    }
}

TEST_F(ValidateApiKey, TheAnswerBodyIsNotWaitedFor) {
    // The body is held back, yet the answer is still true, so the command decides on the status
    // line without reading the body.
    service.enqueue(Reply::stalled(200, std::string(1000, 'x'), 0));
    EXPECT_EQ(validate(arguments("gsk_0123456789abcdefghij")), lib::Answer("true"));
}

TEST_F(ValidateApiKey, FailuresCarryTheirPrefixAndNeverTheKey) {
    std::string refused_base;
    {
        // Once closed leaves this block its URL has no fake service behind it, so sending to it
        // fails.
        FakeService closed;
        refused_base = closed.base_url();
    }
    // The send failure keeps the "API key validation failed:" prefix and names the URL (base +
    // "/models") but not the key.
    EXPECT_EQ(validate_at(arguments("gsk_0123456789abcdefghij"), refused_base),
              lib::Answer(std::unexpected("API key validation failed: error sending request for url (" + refused_base +
                                          "/models)")));

    // A CR LF inside the key stops the request from being built: the message is a bare "builder
    // error" with no key text, and the next line shows nothing was sent.
    EXPECT_EQ(validate(R"({"apiKey":"gsk_0123456789secret\r\nX-Evil: 1"})"),
              lib::Answer(std::unexpected(std::string("API key validation failed: builder error"))));
    EXPECT_EQ(service.request_count(), 0U);

    // Arguments without apiKey fail before the command runs, worded by the argument reader.
    EXPECT_EQ(validate("{}"), lib::Answer(std::unexpected(std::string(
                                  "invalid args `apiKey` for command `validate_api_key`: command validate_api_key "
                                  "missing required key apiKey"))));
}

// The program's end stops a check that the service holds, within its deadline; the client's
// thread goes with the command.
TEST_F(ValidateApiKey, TheProgramsEndStopsACheckInFlight) {
    // The reply is held for 60 seconds, so the check is still waiting when the task set is ended.
    service.set_handler([](const testing::RecordedRequest&) {
        return Reply::json(200, R"({"data":[]})").after(std::chrono::seconds(60));
    });
    // Spelled out instead of validate_at so the test keeps the TaskSet to end and does not block
    // on the probe.
    auto probe = corvellan::testing::make_call("validate_api_key", arguments("gsk_0123456789abcdefghij"));
    auto tasks = std::make_shared<platform::TaskSet>();
    lib::CommandEnvironment environment{std::make_shared<lib::AppState>(), nullptr, tasks};
    environment.settings.service_base_url = service.base_url();
    ASSERT_TRUE(lib::invoke_handler(probe.call, environment));
    // Polls up to 1000 × 10 ms = 10 s for the request to arrive before ending anything.
    for (int i = 0; i < 1000 && service.request_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(service.request_count(), 1U);
    // While the check waits, exactly one "http-client" thread exists.
    EXPECT_EQ(corvellan::testing::threads_named("http-client"), 1U);

    const auto started = std::chrono::steady_clock::now();
    // end() is given 5 s but must return true well within 3 s, long before the 60 s reply.
    EXPECT_TRUE(tasks->end(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // No answer is ever posted for the stopped check, so a 1 s wait times out with false.
    EXPECT_FALSE(probe.wait(std::chrono::seconds(1)));
    EXPECT_EQ(corvellan::testing::threads_named("http-client"), 0U);
}

} // namespace
} // namespace corvellan::groq
