/*
 * Tests translate_text, which sends one segment as a chat-completion request and returns its index
 * with the English text unchanged and the trimmed reply as the French. A failed send and a 429
 * status are retried up to three attempts. The waits are asked of a Sleeper, so tests record them
 * instead of sleeping. Other statuses and broken or unreadable bodies fail at once with their own
 * text and log line. A table of rows fixes attempts, waits, log lines and outcomes on fresh and on
 * kept-alive connections, and further tests cover stopping, a key unfit for a header, and the
 * helpers for waits, previews and trimming.
 */
#include "groq/translate_text.hpp"

#include "groq/system_prompt.hpp"
#include "platform/http/http.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/log/log.hpp"

#include "fake_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace corvellan::groq {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::Reply;

constexpr std::string_view key = "gsk_0123456789abcdefghij";

// Records the waits instead of sleeping.
class RecordingSleeper final : public Sleeper {
public:
    // Returns true, as if the whole wait had passed, unless a stop was already requested.
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        waits.push_back(duration);
        return !stop.stop_requested();
    }
    std::vector<std::chrono::milliseconds> waits;
};

// Equality and printing let gmock compare captured lines and show a mismatch.
struct LogLine {
    log::Level level;
    std::string text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const LogLine& line) {
        return out << static_cast<int>(line.level) << " " << line.text;
    }
};

class CapturedLog {
public:
    // Installs the capture on construction and removes it on destruction; copying is deleted
    // because the capture holds this.
    CapturedLog() {
        log::set_capture_for_tests([this](log::Level level, std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex_);
            if (target == log::target::groq) lines_.push_back({level, std::string(message)});
        });
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    ~CapturedLog() { log::set_capture_for_tests({}); }
    std::vector<LogLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// content_json is inserted raw, so callers pass a JSON value: a quoted string, or null.
std::string chat_answer(std::string_view content_json) {
    return std::string(R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":)"
                       R"({"role":"assistant","content":)") +
           std::string(content_json) + R"(},"finish_reason":"stop"}],"usage":{"total_tokens":42}})";
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again; "{url}" becomes a URL exactly once.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class TranslateText : public ::testing::Test {
protected:
    GroqClient client(std::string api_key = std::string(key)) {
        auto made = GroqClient::create(std::move(api_key), service.base_url());
        if (!made) throw std::runtime_error(made.error().describe());
        return std::move(*made);
    }
    std::string url() const { return service.url("/v1/chat/completions"); }

    FakeService service;
    RecordingSleeper sleeper;
    CapturedLog log;
};

TEST_F(TranslateText, SendsTheRequestAndReturnsTheSegmentWithItsTextUnchanged) {
    service.enqueue(Reply::json(200, chat_answer(R"("  Bonjour le monde\n ")")));
    // Index and times come back as given and the English keeps its spaces, while the reply's
    // surrounding spaces and newline are trimmed.
    auto result = translate_text(client(), 7, 1.25, 3.5, "  Hello world  ", {}, sleeper);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->index, 7U);
    EXPECT_EQ(result->segment, (types::TranslatedSegment{1.25, 3.5, "  Hello world  ", "Bonjour le monde"}));
    // A first-time success waits for nothing and logs nothing.
    EXPECT_TRUE(sleeper.waits.empty());
    EXPECT_TRUE(log.lines().empty());

    auto seen = service.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/v1/chat/completions");
    EXPECT_EQ(seen.header("Authorization"), "Bearer " + std::string(key));
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header_count("User-Agent"), 0U);
    // The body is compared byte for byte, so field order, temperature 0.1 and max_tokens 2000 are
    // all fixed.
    EXPECT_EQ(seen.body, R"({"model":"corv-text","messages":[{"role":"system","content":)" +
                             platform::json::quote(SYSTEM_PROMPT) +
                             R"(},{"role":"user","content":"  Hello world  "}],"temperature":0.1,"max_tokens":2000})");
}

TEST(TranslationHelpers, SystemPromptIsFifteenLinesOfNineHundredBytes) {
    // Pins the system prompt's size and line count so any edit to it shows here.
    EXPECT_EQ(SYSTEM_PROMPT.size(), 900U);
    EXPECT_EQ(std::count(SYSTEM_PROMPT.begin(), SYSTEM_PROMPT.end(), '\n'), 15);
    EXPECT_TRUE(SYSTEM_PROMPT.ends_with("Face the Nation\"\n"));
}

// One scripted run: replies are served in order, one per attempt, and requests counts those that
// reached the service.
struct Row {
    std::string name;
    std::vector<Reply> replies;
    // "{url}" stands for the request URL.
    std::string outcome;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<LogLine> log;
    std::size_t requests;
};

// The outcome of a success is the French text, of a failure its outermost message after "error: ".
std::string outcome_of(const platform::Result<IndexedTranslation>& result) {
    return result ? result->segment.text_fr : "error: " + result.error().outermost();
}

TEST(TranslateTextRows, AttemptsWaitsLogLinesAndFailures) {
    using log::Level;
    // Each fresh service has its own address, so expected texts hold this placeholder, replaced
    // per row with the real request URL.
    const std::string sent = "{url}";
    const std::string send_error = "error sending request for url (" + sent + ")";
    // A body of exactly 200 bytes fits the preview whole, with no "...".
    const std::string body_200(200, 'x');
    // 199 bytes then é: its two bytes would straddle byte 200, so the preview stops before it and
    // adds "...".
    const std::string preview_split_2 = "<" + std::string(198, 'a');
    // 198 bytes then €: its three bytes take bytes 199 to 201, so the cut again falls before it.
    const std::string preview_split_3 = "<" + std::string(197, 'a');
    const std::string null_content = chat_answer("null");
    // A 429 waits 2000 ms doubled per attempt (2000, then 4000) and is logged even on the last
    // attempt, which then fails with Max retries exceeded. A failed send always waits 2000 ms, and
    // its last failure is not logged but returned after retries. Other error statuses, broken
    // bodies and bad JSON end the first attempt.
    const std::vector<Row> rows{
        {"429 three times",
         {Reply::json(429, "slow down"), Reply::json(429, "slow down"), Reply::json(429, "slow down")},
         "error: Translation failed: Max retries exceeded",
         {2000ms, 4000ms},
         {{Level::Warn, "API rate limit hit, retrying (attempt 1/3)"},
          {Level::Warn, "API rate limit hit, retrying (attempt 2/3)"},
          {Level::Warn, "API rate limit hit, retrying (attempt 3/3)"}},
         3},
        {"failed send, 429, success",
         {Reply::dropped(), Reply::json(429, ""), Reply::json(200, chat_answer(R"("Salut")"))},
         "Salut",
         {2000ms, 4000ms},
         {{Level::Warn, "API request failed, retrying: " + send_error},
          {Level::Warn, "API rate limit hit, retrying (attempt 2/3)"}},
         3},
        {"429, then failed sends twice",
         {Reply::json(429, ""), Reply::dropped(), Reply::dropped()},
         "error: Translation failed after retries: " + send_error,
         {2000ms, 2000ms},
         {{Level::Warn, "API rate limit hit, retrying (attempt 1/3)"},
          {Level::Warn, "API request failed, retrying: " + send_error}},
         3},
        {"401 with a body",
         {Reply::json(401, R"({"error":{"message":"Invalid API Key"}})")},
         R"(error: Translation failed with status: 401 Unauthorized - Body: {"error":{"message":"Invalid API Key"}})",
         {},
         {{Level::Error, R"(❌ API Error 401 Unauthorized: {"error":{"message":"Invalid API Key"}})"}},
         1},
        {"503 with a body",
         {Reply::text(503, "upstream down\n")},
         "error: Translation failed with status: 503 Service Unavailable - Body: upstream down\n",
         {},
         {{Level::Error, "❌ API Error 503 Service Unavailable: upstream down\n"}},
         1},
        {"a status without a reason phrase",
         {Reply::text(599, "odd")},
         "error: Translation failed with status: 599 <unknown status code> - Body: odd",
         {},
         {{Level::Error, "❌ API Error 599 <unknown status code>: odd"}},
         1},
        {"an error status whose body breaks off",
         {Reply::broken(500, std::string(100, 'e'), 10)},
         "error: Translation failed with status: 500 Internal Server Error - Body: Unable to read body",
         {},
         {{Level::Error, "❌ API Error 500 Internal Server Error: Unable to read body"}},
         1},
        {"a 2xx body that breaks off",
         {Reply::broken(200, chat_answer(R"("Salut")"), 10)},
         "error: Failed to read response body",
         {},
         {},
         1},
        {"non-JSON 2xx of exactly 200 bytes",
         {Reply::text(200, body_200)},
         "error: JSON parse error: expected value at line 1 column 1 (Body preview: " + body_200 + ")",
         {},
         {{Level::Error, "❌ JSON Parse Error. Preview:\n" + body_200}},
         1},
        {"non-JSON 2xx whose cut would split a two-byte character",
         {Reply::text(200, preview_split_2 + "é and more")},
         "error: JSON parse error: expected value at line 1 column 1 (Body preview: " + preview_split_2 + "...)",
         {},
         {{Level::Error, "❌ JSON Parse Error. Preview:\n" + preview_split_2 + "..."}},
         1},
        {"non-JSON 2xx whose cut would split a three-byte character",
         {Reply::text(200, preview_split_3 + "€ and more")},
         "error: JSON parse error: expected value at line 1 column 1 (Body preview: " + preview_split_3 + "...)",
         {},
         {{Level::Error, "❌ JSON Parse Error. Preview:\n" + preview_split_3 + "..."}},
         1},
        {"empty choices", {Reply::json(200, R"({"choices":[]})")}, "error: No translation result", {}, {}, 1},
        {"content null",
         {Reply::json(200, null_content)},
         "error: JSON parse error: invalid type: null, expected a string at line 1 column 112 (Body preview: " +
             null_content + ")",
         {},
         {{Level::Error, "❌ JSON Parse Error. Preview:\n" + null_content}},
         1},
        {"content of white space only",
         {Reply::json(200, chat_answer(R"(" \t\n\u00a0\u2003\u3000\u0085 ")"))},
         "",
         {},
         {},
         1},
        {"first choice wins, role ignored",
         {Reply::json(200, R"({"choices":[{"message":{"role":"user","content":"un"}},)"
                           R"({"message":{"role":"assistant","content":"deux"}}]})")},
         "un",
         {},
         {},
         1},
    };
    // Every row holds as well when each attempt goes out on a connection kept alive from an
    // earlier request: a dropped connection is then still one failed attempt, never re-sent.
    for (const bool kept_alive : {false, true})
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name + (kept_alive ? " (kept alive)" : ""));
            FakeService fresh(testing::FakeServiceOptions{.keep_alive = kept_alive});
            for (const auto& reply : row.replies) fresh.enqueue("/v1/chat/completions", reply);
            RecordingSleeper waits;
            auto made = GroqClient::create(std::string(key), fresh.base_url());
            ASSERT_TRUE(made);
            // A warm-up request first opens a connection, so the translation's attempts go out on
            // it; it is the extra request counted below.
            if (kept_alive) {
                fresh.enqueue("/warm", Reply::text(200, "warm"));
                platform::http::Request warm;
                warm.url = fresh.url("/warm");
                ASSERT_TRUE(made->http_client().send(warm)->text());
            }
            // Capture starts after the warm-up, so only the translation's lines are compared.
            CapturedLog lines;
            const std::string request_url = fresh.url("/v1/chat/completions");

            auto result = translate_text(*made, 0, 0.0, 1.0, "Hello", {}, waits);
            // Outcome and log texts have the placeholder replaced with this row's URL before
            // comparing.
            EXPECT_EQ(outcome_of(result), replace_all(row.outcome, sent, request_url));
            EXPECT_EQ(waits.waits, row.waits);
            std::vector<LogLine> expected_log;
            for (const auto& line : row.log)
                expected_log.push_back({line.level, replace_all(line.text, sent, request_url)});
            EXPECT_EQ(lines.lines(), expected_log);
            EXPECT_EQ(fresh.request_count(), row.requests + (kept_alive ? 1U : 0U));
        }
}

TEST_F(TranslateText, KeyThatCannotFormAHeaderFailsEveryAttemptWithoutReachingTheService) {
    // CR and LF cannot go into a header value. Each of the three attempts fails to build, waiting
    // 2000 ms twice like failed sends, and nothing reaches the service.
    const std::string bad_key = "gsk_secret\r\nX-Evil: 1";
    auto result = translate_text(client(bad_key), 0, 0.0, 1.0, "Hello", {}, sleeper);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), "Translation failed after retries: builder error");
    EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{2000ms, 2000ms}));
    EXPECT_EQ(service.request_count(), 0U);
    // No log line and no part of the error description carries the key's text.
    for (const auto& line : log.lines()) EXPECT_THAT(line.text, ::testing::Not(::testing::HasSubstr("secret")));
    EXPECT_THAT(result.error().describe(), ::testing::Not(::testing::HasSubstr("secret")));
}

TEST_F(TranslateText, StopDuringARequestEndsTheTaskAndLogsNothing) {
    // Held back 30 s, far longer than the test should take.
    service.enqueue(Reply::json(200, chat_answer(R"("trop tard")")).after(30s));
    std::stop_source stop;
    auto task = std::async(std::launch::async,
                           [&] { return translate_text(client(), 0, 0, 1, "Hi", stop.get_token(), sleeper); });
    // The stop comes only once the request has arrived, so it lands mid-request rather than before
    // sending.
    ASSERT_TRUE(service.wait_for_requests(1));
    stop.request_stop();
    auto result = task.get();
    ASSERT_FALSE(result);
    // A stop yields a cancellation error, with no log line and no back-off.
    EXPECT_TRUE(platform::http::is_cancelled(result.error()));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(sleeper.waits.empty());
}

// Tells when the task has begun to wait, then waits for real.
class SignallingSleeper final : public Sleeper {
public:
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        // set_value may be called only once, so this sleeper suits runs with a single wait.
        started.set_value();
        return real_sleeper().sleep_for(duration, stop);
    }
    std::promise<void> started;
};

TEST_F(TranslateText, StopDuringABackOffWaitEndsTheTaskAtOnce) {
    service.enqueue(Reply::json(429, ""));
    service.enqueue(Reply::json(200, chat_answer(R"("trop tard")")));
    SignallingSleeper waiting;
    auto started = waiting.started.get_future();
    std::stop_source stop;
    auto task = std::async(std::launch::async,
                           [&] { return translate_text(client(), 0, 0, 1, "Hi", stop.get_token(), waiting); });
    // Stopping only after the wait has begun checks that the back-off itself is cut short; the
    // second reply is never requested.
    started.wait();
    stop.request_stop();
    auto result = task.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(platform::http::is_cancelled(result.error()));
    EXPECT_EQ(service.request_count(), 1U);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{log::Level::Warn, "API rate limit hit, retrying (attempt 1/3)"}}));
}

TEST(TranslationHelpers, RateLimitWaitsDoubleAndPreviewsCutOnCharacterBoundaries) {
    // Rate-limit waits are 2000 ms at attempt 1 and 4000 ms at attempt 2.
    EXPECT_EQ(wait_after_rate_limit(1), 2000ms);
    EXPECT_EQ(wait_after_rate_limit(2), 4000ms);
    // 201 bytes keep the first 200 and add "...".
    EXPECT_EQ(body_preview(std::string(201, 'a')), std::string(200, 'a') + "...");
    // 1 + 195 + 4 bytes is exactly 200, so the emoji fits and nothing is cut. One byte more and
    // its four bytes would straddle byte 200, so the preview stops at 197 bytes and adds "...".
    EXPECT_EQ(body_preview("<" + std::string(195, 'a') + "😀"), "<" + std::string(195, 'a') + "😀");
    EXPECT_EQ(body_preview("<" + std::string(196, 'a') + "😀"), "<" + std::string(196, 'a') + "...");
}

TEST(TranslationHelpers, TrimmingFollowsTheUnicodeWhiteSpaceProperty) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    // Trimming removes White_Space characters at both ends only, so inner spaces survive and a
    // text of spaces alone becomes empty.
    for (const auto& [text, trimmed] : {
             Case{"  mot \n", "mot"},
             Case{"\t\v\f\r\n mot", "mot"},
             Case{"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085mot\u00a0", "mot"},
             // Not White_Space: zero-width space, word joiner, byte order mark.
             Case{"\u200bmot\ufeff", "\u200bmot\ufeff"},
             Case{" a b ", "a b"},
             Case{"   ", ""},
             Case{"", ""},
         }) {
        EXPECT_EQ(trim_white_space(text), trimmed) << text;
    }
}

TEST(TranslationHelpers, RealSleeperWaitsWhenNotStopped) {
    // When not stopped, a 1 ms wait returns true; with a stop already requested, an hour's wait
    // returns false at once.
    EXPECT_TRUE(real_sleeper().sleep_for(1ms, {}));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(real_sleeper().sleep_for(std::chrono::hours(1), stopped.get_token()));
}

} // namespace
} // namespace corvellan::groq
