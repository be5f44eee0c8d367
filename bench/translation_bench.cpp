// The translation stage against the scripted service, and the pipeline's own cost per segment.
//
//   translation/N/L/K    N segments, each request answered after L ms, over connections kept
//                        alive (K = 1) or one per request (K = 0). With three requests at a time the
//                        ideal wall time is ceil(N / 3) * L; "worst_ratio" is the slowest run / ideal.
//   orchestration/N      N segments through the task machinery with an instant translator: thread
//                        start, permits and gathering, without any HTTP.
//   http_no_delay/N      N segments against the service answering at once (HTTP on 127.0.0.1).
//   subtitle_files/N     writing the SRT and WebVTT files of N cues.
#include "groq/parallel_translation.hpp"

#include "fake_service.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/log/log.hpp"
#include "platform/os/temporary_folder.hpp"
#include "subtitles/writers.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace corvellan {
namespace {

// Builds a fresh input of `count` segments, the i-th spanning i to i + 0.9 seconds with text that
// names its number, so count = 3 gives starts 0, 1 and 2. Each timed run calls it again to get its
// own vector.
std::vector<groq::TranscriptSegment> segments(std::size_t count) {
    std::vector<groq::TranscriptSegment> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<double>(i), static_cast<double>(i) + 0.9,
                       " This is segment number " + std::to_string(i) + " of the talk."});
    return out;
}

// Every request gets the same 200 chat answer with one assistant choice, held back by `delay`.
// Since the reply never varies, runs differ only in timing and connection handling.
testing::Reply chat_reply(std::chrono::milliseconds delay) {
    return testing::Reply::json(200,
                                R"({"choices":[{"message":{"role":"assistant","content":"Ceci est un segment."}}]})")
        .after(delay);
}

// A benchmark cannot run without a client, so a failure to create one prints the reason and aborts
// the whole program instead of skipping one case.
groq::GroqClient client_for(const std::string& base_url) {
    auto client = groq::GroqClient::create("bench-key", base_url);
    if (!client) {
        std::fprintf(stderr, "client: %s\n", client.error().describe().c_str());
        std::abort();
    }
    return std::move(*client);
}

// Routes every log line into a capture that drops it, so log output neither adds to the measured
// time nor mixes with the benchmark's report.
void silence_log() {
    log::set_capture_for_tests([](log::Level, std::string_view, std::string_view) {});
}

// Arguments: range(0) is the segment count, range(1) the reply delay in milliseconds and range(2)
// the keep-alive flag, where zero asks the service for one connection per request.
void translation(benchmark::State& state) {
    silence_log();
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::chrono::milliseconds delay(state.range(1));
    testing::FakeService service(testing::FakeServiceOptions{.keep_alive = state.range(2) != 0});
    service.set_handler([delay](const testing::RecordedRequest&) { return chat_reply(delay); });
    const auto client = client_for(service.base_url());
    // (count + 2) / 3 is ceil(count / 3) in integer arithmetic: 30 segments at 200 ms give 10 ×
    // 0.2 = 2.0 s. With a delay of zero the ideal is 0, and the ratio is then neither computed nor
    // reported.
    const double ideal_seconds = static_cast<double>((count + 2) / 3) * std::chrono::duration<double>(delay).count();
    double worst_ratio = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        // The timed span covers building the inputs as well as the translation, since
        // segments(count) is evaluated inside it.
        auto result = groq::translate_segments(client, segments(count));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        if (!result) state.SkipWithError(result.error().describe().c_str());
        // With UseManualTime the reported time is this measured span, not the framework's own
        // clock.
        state.SetIterationTime(took.count());
        // Only the slowest run counts: a run of 2.3 s against an ideal of 2.0 s gives 1.15, which
        // stands unless a later run is slower.
        if (ideal_seconds > 0) worst_ratio = std::max(worst_ratio, took.count() / ideal_seconds);
    }
    if (ideal_seconds > 0) state.counters["worst_ratio"] = worst_ratio;
    // The most requests the service saw at once over all runs, to set beside the three at a time
    // the ideal assumes.
    state.counters["max_in_flight"] = service.max_in_flight();
    // Total segments over the elapsed time is a rate; kInvert turns it into seconds per segment.
    state.counters["per_segment"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void orchestration(benchmark::State& state) {
    silence_log();
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto client = client_for("http://127.0.0.1:9/v1");
    const groq::SegmentTranslator instant = [](const groq::GroqClient&, std::size_t index, double start, double end,
                                               std::string text, std::stop_token) {
        return platform::Result<groq::IndexedTranslation>(
            groq::IndexedTranslation{index, {start, end, std::move(text), "Ceci est un segment."}});
    };
    for (auto _ : state) {
        auto result = groq::translate_segments(client, segments(count), instant);
        // Keeps the compiler from dropping the result and the work that produced it.
        benchmark::DoNotOptimize(result);
    }
    state.counters["per_segment"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Cues start every 2.3 s and last 2.0 s, so no two overlap, and all carry the same accented line.
// Each run overwrites the same two files in the temporary folder.
void subtitle_files(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto folder = platform::TemporaryFolder::create("corvellan-bench-");
    if (!folder) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<types::TranslatedSegment> cues;
    for (std::size_t i = 0; i < count; ++i)
        cues.push_back({static_cast<double>(i) * 2.3, static_cast<double>(i) * 2.3 + 2.0, "unused",
                        "Je ne sais pas si nous pourrons arriver à temps pour la réunion de demain."});
    for (auto _ : state) {
        // The || stops at the first failure, so a failed SRT write skips the WebVTT write in that
        // run.
        if (!subtitles::write_srt(cues, folder->path() / "a.srt") ||
            !subtitles::write_vtt(cues, folder->path() / "a.vtt"))
            state.SkipWithError("write failed");
    }
    state.counters["per_cue"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Five fixed runs of 30 segments at 200 ms, once over kept-alive connections and once with one
// connection per request.
BENCHMARK(translation)
    ->Name("translation")
    ->Args({30, 200, 1})
    ->Args({30, 200, 0})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The same function under another name, with a zero delay, so that the measure is the HTTP round
// trips of 1000 segments.
BENCHMARK(translation)
    ->Name("http_no_delay")
    ->Args({1000, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(orchestration)->Name("orchestration")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(subtitle_files)->Name("subtitle_files")->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvellan

BENCHMARK_MAIN();
