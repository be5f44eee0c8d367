/*
 * Tests translate_segments, which hands each transcript segment to a task, runs the tasks on a few
 * worker threads and puts each answer back into its segment's slot. Most tests pass their own
 * request function in place of the real one, taking the client, index, times, text and a stop
 * token. That lets start order, tasks running at once, failures and thread starts be watched
 * without a network. The last fixture sends real requests to a scripted service. Between them they
 * pin the log lines, the limit of three tasks at once, how the first failure stops and joins the
 * rest, and the error text of each way a run can fail.
 */
#include "groq/parallel_translation.hpp"

#include "fake_service.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/log/log.hpp"
#include "platform/threads/tasks.hpp"
#include "target_log.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace corvellan::groq {
namespace {

using ::testing::ElementsAre;
using types::TranslatedSegment;

// Collects the lines written to the client's log target, so tests can compare them in order.
class GroqLog : public corvellan::testing::TargetLog {
public:
    GroqLog() : TargetLog(log::target::groq) {}
};

// Segment i runs from i to i + 0.5 seconds with the text "segment i"; for example the fourth is
// {3.0, 3.5, "segment 3"}.
std::vector<TranscriptSegment> numbered_segments(std::size_t count) {
    std::vector<TranscriptSegment> segments;
    for (std::size_t i = 0; i < count; ++i)
        segments.push_back({static_cast<double>(i), static_cast<double>(i) + 0.5, "segment " + std::to_string(i)});
    return segments;
}

// Throws on a failed creation instead of returning a result, so it can initialise fixture members
// directly.
GroqClient make_client(std::string base_url) {
    auto client = GroqClient::create("test-key", std::move(base_url));
    if (!client) throw std::runtime_error(client.error().describe());
    return std::move(*client);
}

// Watches the tasks of one call: which started, in what order, how many ran at once.
class TaskWatch {
public:
    // Called first thing in a task; ended() must follow on every path, or running() stays above
    // zero.
    void started(std::size_t index) {
        std::lock_guard lock(mutex_);
        order_.push_back(index);
        // Counting up and taking the maximum under one lock makes max_running_ the true peak: with
        // tasks 0, 1 and 2 inside at once it reads 3, whatever order they end in.
        max_running_ = std::max(max_running_, ++running_);
    }
    void ended() {
        std::lock_guard lock(mutex_);
        --running_;
    }
    std::vector<std::size_t> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    int running() {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int max_running() {
        std::lock_guard lock(mutex_);
        return max_running_;
    }

private:
    std::mutex mutex_;
    std::vector<std::size_t> order_;
    int running_ = 0;
    int max_running_ = 0;
};

// A successful answer whose French text is "fr " followed by the English, so expected results can
// be written from the inputs alone.
platform::Result<IndexedTranslation> translated(std::size_t index, double start, double end, std::string text) {
    std::string french = "fr " + text;
    return IndexedTranslation{index, {start, end, std::move(text), std::move(french)}};
}

// Blocks until the stop token is triggered.
void wait_for_stop(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is always false, so only a stop request ends the wait; the stop-token overload
    // of condition_variable_any returns then, and a spurious wake-up just waits again.
    woken.wait(lock, stop, [] { return false; });
}

class Translation : public ::testing::Test {
protected:
    // Nothing listens there: these tests put their own request in place of the real one.
    GroqClient client_ = make_client("http://127.0.0.1:9/v1");
    GroqLog log_;
    TaskWatch watch_;
};

// With no segments the request function is never called, yet both the start and the completion
// line are logged, the count reading 0.
TEST_F(Translation, NoSegmentsStartNoTaskAndLogBothLines) {
    int calls = 0;
    auto result = translate_segments(client_, {}, [&](auto&&...) -> platform::Result<IndexedTranslation> {
        ++calls;
        return platform::fail("unexpected");
    });
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(log_.lines(), ElementsAre("🌍 Translating EN→FR...", "✅ Translation completed: 0 segments"));
}

TEST_F(Translation, TextsReachTheTasksAsTranscribedAndComeBackInSegmentOrder) {
    std::string sixty;
    // Sixty two-byte characters, to show that the log preview below cuts by characters, not bytes.
    for (int i = 0; i < 60; ++i) sixty += "é";
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "é";
    std::vector<TranscriptSegment> segments{
        {0.0, 1.5, "  Hello there. "}, {1.5, 2.25, sixty}, {3.0, 4.0, "ten chars!"}};
    std::mutex mutex;
    std::map<std::size_t, std::string> seen;
    auto result = translate_segments(
        client_, segments,
        [&](const GroqClient&, std::size_t index, double start, double end, std::string text, std::stop_token) {
            std::lock_guard lock(mutex);
            seen[index] = text;
            return translated(index, start, end, std::move(text));
        });
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_THAT(*result, ElementsAre(TranslatedSegment{0.0, 1.5, "  Hello there. ", "fr   Hello there. "},
                                     TranslatedSegment{1.5, 2.25, sixty, "fr " + sixty},
                                     TranslatedSegment{3.0, 4.0, "ten chars!", "fr ten chars!"}));
    // The tasks get the text as transcribed, leading and trailing spaces included; no trimming
    // happens before the request.
    EXPECT_EQ(seen[0], "  Hello there. ");
    EXPECT_EQ(seen[1], sixty);
    // Each progress line shows at most the first fifty characters, so the sixty é become fifty.
    // "..." follows every text, even the ten-character one that needs no cut.
    EXPECT_THAT(log_.lines(), ElementsAre("🌍 Translating EN→FR...", "  Segment 1/3:   Hello there. ...",
                                          "  Segment 2/3: " + fifty + "...", "  Segment 3/3: ten chars!...",
                                          "✅ Translation completed: 3 segments"));
}

// Task 3 fails at once and tasks 7 to 9 block until stopped, so the run can only end by gathering
// that failure and stopping the rest.
TEST_F(Translation, TheFirstFailureGatheredEndsTheRunOnceEveryTaskHasStarted) {
    std::atomic<int> stopped{0};
    auto result = translate_segments(
        client_, numbered_segments(10),
        [&](const GroqClient&, std::size_t index, double start, double end, std::string text,
            std::stop_token stop) -> platform::Result<IndexedTranslation> {
            watch_.started(index);
            platform::Result<IndexedTranslation> answer = translated(index, start, end, std::move(text));
            if (index == 3) {
                answer = platform::fail("Translation failed with status: 401 Unauthorized - Body: no");
            } else if (index >= 7) {
                // Still running when the failure is gathered: only a stop ends these.
                wait_for_stop(stop);
                ++stopped;
                answer = platform::fail("stopped");
            }
            watch_.ended();
            return answer;
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), "Translation failed with status: 401 Unauthorized - Body: no");
    // Every task ran, the failing fourth included, before the answer; threads may begin in any order.
    EXPECT_THAT(watch_.order(), ::testing::UnorderedElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
    // Exactly the three blocked tasks, 7, 8 and 9, saw the stop; the others had returned on their
    // own.
    EXPECT_EQ(stopped, 3);
    EXPECT_EQ(watch_.running(), 0) << "every task has ended before the answer";
    // LE, not EQ: how many tasks overlap depends on timing, but never more than three.
    EXPECT_LE(watch_.max_running(), 3);
}

TEST_F(Translation, ThreeTasksRunAtOnceAndNeverMore) {
    // Task i ends only once task i + 2 has started, so the run needs three tasks at once to get
    // through; the wait gives up after a while so that too few permits fail instead of hanging.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t started = 0;
    constexpr std::size_t count = 9;
    auto result = translate_segments(
        client_, numbered_segments(count),
        [&](const GroqClient&, std::size_t index, double start, double end, std::string text, std::stop_token) {
            watch_.started(index);
            {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                // Task i waits for index + 3 starts, that is, for task i + 2 to start. The min
                // caps this at the count: task 7 waits for 9 starts, which task 8 gives. Without
                // the cap it would wait for 10 starts and stall the full ten seconds.
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return started >= std::min(index + 3, count); });
            }
            watch_.ended();
            return translated(index, start, end, std::move(text));
        });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), count);
    // Exactly three: with fewer threads each wait above would time out and the peak would read
    // two; more would show here as well.
    EXPECT_EQ(watch_.max_running(), 3);
}

// Every task answers with index 0, so slots 1 and 2 are never filled and the run fails although no
// task failed.
TEST_F(Translation, ASlotLeftEmptyIsAnError) {
    auto result = translate_segments(client_, numbered_segments(3),
                                     [&](const GroqClient&, std::size_t, double start, double end, std::string text,
                                         std::stop_token) { return translated(0, start, end, std::move(text)); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), "Missing translation results");
}

// An exception thrown by a task becomes the run's failure, naming the task's index and the
// exception's own message.
TEST_F(Translation, ATaskThatFaultsEndsTheRunWithItsOwnText) {
    auto result = translate_segments(client_, numbered_segments(2),
                                     [&](const GroqClient&, std::size_t index, double start, double end,
                                         std::string text, std::stop_token) -> platform::Result<IndexedTranslation> {
                                         if (index == 1) throw std::runtime_error("out of cheese");
                                         return translated(index, start, end, std::move(text));
                                     });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), "translation task 1 ended abnormally: out of cheese");
}

// Whichever task cannot get a thread, the call answers for it once the started ones have been
// stopped and joined, and never throws.
TEST_F(Translation, ATaskWhoseThreadCannotStartEndsTheRunWithItsOwnText) {
    // The system's text for a thread that could not be created for lack of resources; the failure
    // reports it after the task's index.
    const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    for (const std::size_t failing : {0U, 1U, 2U}) {
        SCOPED_TRACE(failing);
        std::atomic<std::size_t> starts = 0;
        // The hook is asked at each thread start, and a true answer makes that start fail;
        // starts++ == failing picks the first, second or third start in turn.
        platform::set_thread_start_failure_for_tests([&] { return starts++ == failing; });
        std::atomic<int> running = 0;
        auto result =
            translate_segments(client_, numbered_segments(3),
                               [&](const GroqClient&, std::size_t index, double start, double end, std::string text,
                                   std::stop_token stop) -> platform::Result<IndexedTranslation> {
                                   ++running;
                                   // The others wait to be stopped, so only the fault can end the run.
                                   wait_for_stop(stop);
                                   --running;
                                   return translated(index, start, end, std::move(text));
                               });
        // Cleared before the assertions, since a failed ASSERT returns at once and would leave the
        // hook set for later tests.
        platform::set_thread_start_failure_for_tests({});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().outermost(), fmt::format("translation task {} ended abnormally: {}", failing, reason));
        // Every task that did start was stopped and had returned before translate_segments
        // answered.
        EXPECT_EQ(running.load(), 0);
    }
}

// However many segments, the tasks share one worker thread per permit instead of a thread each.
TEST_F(Translation, TenSegmentsRunOnThreeThreads) {
    // Here the hook never refuses a start; it only counts them.
    std::atomic<std::size_t> starts = 0;
    platform::set_thread_start_failure_for_tests([&] {
        ++starts;
        return false;
    });
    auto result =
        translate_segments(client_, numbered_segments(10),
                           [&](const GroqClient&, std::size_t index, double start, double end, std::string text,
                               std::stop_token) { return translated(index, start, end, std::move(text)); });
    platform::set_thread_start_failure_for_tests({});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 10U);
    // Ten segments cost as many thread starts as there are permits, not one per segment.
    EXPECT_EQ(starts.load(), static_cast<std::size_t>(translation_permits));
}

// Ids are dropped and the input order is kept, even with ids and start times out of order; texts
// keep their spaces.
TEST(TranscriptSegments, KeepOrderTimesAndTextsAndDropTheIds) {
    const std::vector<WhisperSegment> whisper{{7, 2.0, 3.0, " second "}, {3, 0.0, 1.0, "first"}};
    EXPECT_THAT(to_transcript_segments(whisper),
                ElementsAre(TranscriptSegment{2.0, 3.0, " second "}, TranscriptSegment{0.0, 1.0, "first"}));
}

// The real request, against the scripted service.
class TranslationOverHttp : public ::testing::Test {
protected:
    // Answers by the second message's content, the segment text, through reply_for. That member is
    // read at request time, so a test may replace it before translating.
    void SetUp() override {
        service_.set_handler([this](const testing::RecordedRequest& request) {
            const auto body = boost::json::parse(request.body);
            const std::string text(body.at("messages").at(1).at("content").as_string());
            return reply_for(text);
        });
    }

    // A minimal completion body; quote() turns the content into a JSON string literal, escapes
    // included.
    static testing::Reply chat_reply(const std::string& content) {
        return testing::Reply::json(200, R"({"choices":[{"message":{"role":"assistant","content":)" +
                                             platform::json::quote(content) + "}}]}");
    }

    std::function<testing::Reply(const std::string&)> reply_for = [](const std::string& text) {
        return chat_reply("fr " + text);
    };
    testing::FakeService service_;
    GroqClient client_ = make_client(service_.base_url());
};

TEST_F(TranslationOverHttp, AnswersFinishingOutOfOrderGoBackIntoTheirSlots) {
    // Finishing order 2, 0, 1.
    const std::map<std::string, int> delay_ms{{"zero", 300}, {"one", 600}, {"two", 20}};
    reply_for = [&](const std::string& text) {
        return chat_reply("fr " + text).after(std::chrono::milliseconds(delay_ms.at(text)));
    };
    auto result = translate_segments(client_, {{0, 1, "zero"}, {1, 2, "one"}, {2, 3, "two"}});
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_THAT(*result,
                ElementsAre(TranslatedSegment{0, 1, "zero", "fr zero"}, TranslatedSegment{1, 2, "one", "fr one"},
                            TranslatedSegment{2, 3, "two", "fr two"}));
}

TEST_F(TranslationOverHttp, TheServiceNeverSeesMoreThanThreeRequestsAtOnce) {
    // Each reply takes 150 ms, long enough that the eight requests overlap and the peak can reach
    // three.
    reply_for = [](const std::string& text) { return chat_reply("fr " + text).after(std::chrono::milliseconds(150)); };
    auto result = translate_segments(client_, numbered_segments(8));
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->size(), 8U);
    EXPECT_EQ(service_.request_count(), 8U);
    // The fake service counts requests open at once; exactly three shows the limit is both reached
    // and kept.
    EXPECT_EQ(service_.max_in_flight(), 3);
}

TEST_F(TranslationOverHttp, AFailureStopsTheRequestsStillUnderWay) {
    reply_for = [](const std::string& text) {
        if (text == "segment 3") return testing::Reply::text(401, "no").after(std::chrono::milliseconds(50));
        // Far longer than the test may take: only a stop ends these.
        const bool slow = text >= "segment 7";
        return chat_reply("fr " + text).after(std::chrono::milliseconds(slow ? 120'000 : 50));
    };
    const auto began = std::chrono::steady_clock::now();
    auto result = translate_segments(client_, numbered_segments(10));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(result);
    // The reason phrase and body are added by the real request, giving the same text the stubbed
    // tests use.
    EXPECT_EQ(result.error().outermost(), "Translation failed with status: 401 Unauthorized - Body: no");
    // 120 s replies against a 60 s bound: the run's end cannot have waited for even one of them.
    EXPECT_LT(took, std::chrono::seconds(60)) << "the slow requests were given up, not awaited";
    EXPECT_LE(service_.max_in_flight(), 3);
}

} // namespace
} // namespace corvellan::groq
