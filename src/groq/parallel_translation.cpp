#include "groq/parallel_translation.hpp"

#include "platform/log/log.hpp"
#include "platform/threads/tasks.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>

namespace corvellan::groq {
namespace {

constexpr std::size_t preview_characters = 50;

platform::Result<IndexedTranslation> request_translation(const GroqClient& client, std::size_t index, double start,
                                                         double end, std::string text, std::stop_token stop) {
    return translate_text(client, index, start, end, std::move(text), std::move(stop));
}

struct Finished {
    std::size_t task;
    platform::Result<IndexedTranslation> result;
};

// Where tasks leave their answers, in the order they finish.
class Outbox {
public:
    void put(std::size_t task, platform::Result<IndexedTranslation> result) {
        {
            std::lock_guard lock(mutex_);
            finished_.push_back({task, std::move(result)});
            ended_.push_back(task);
        }
        changed_.notify_all();
    }

    Finished take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !finished_.empty(); });
        auto next = std::move(finished_.front());
        finished_.pop_front();
        return next;
    }

    // The tasks that have answered since the last call; their threads are about to end.
    std::vector<std::size_t> take_ended() {
        std::lock_guard lock(mutex_);
        return std::exchange(ended_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Finished> finished_;
    std::vector<std::size_t> ended_;
};

// Gives the permit back when the task ends, however it ends.
class PermitHold {
public:
    explicit PermitHold(std::counting_semaphore<translation_permits>& permits) : permits_(&permits) {}
    PermitHold(PermitHold&& other) noexcept : permits_(std::exchange(other.permits_, nullptr)) {}
    PermitHold& operator=(PermitHold&&) = delete;
    ~PermitHold() {
        if (permits_ != nullptr) permits_->release();
    }

private:
    std::counting_semaphore<translation_permits>* permits_;
};

// Requests the tasks' stop on every way out of the call, before their threads are joined.
struct StopOnExit {
    explicit StopOnExit(std::stop_source& source) : source(source) {}
    std::stop_source& source;
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() { source.request_stop(); }
};

platform::Error task_fault(std::size_t index, std::string_view what) {
    return platform::Error(fmt::format("translation task {} ended abnormally: {}", index, what));
}

} // namespace

std::vector<TranscriptSegment> to_transcript_segments(const std::vector<WhisperSegment>& segments) {
    std::vector<TranscriptSegment> out;
    out.reserve(segments.size());
    for (const auto& segment : segments) out.push_back({segment.start, segment.end, segment.text});
    return out;
}

std::string_view segment_preview(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (characters++ == preview_characters) return text.substr(0, at);
    }
    return text;
}

platform::Result<std::vector<types::TranslatedSegment>> translate_segments(const GroqClient& client,
                                                                           std::vector<TranscriptSegment> segments,
                                                                           const SegmentTranslator& translator,
                                                                           std::stop_token stop) {
    log::info(log::target::groq, "🌍 Translating EN→FR...");
    const SegmentTranslator& translate = translator ? translator : SegmentTranslator(&request_translation);
    const std::size_t count = segments.size();

    std::counting_semaphore<translation_permits> permits(translation_permits);
    Outbox outbox;
    auto slots = types::make_translation_slots(count);
    // One stop for every task: the caller's, or the first failure gathered.
    std::stop_source cancel;
    const std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
    // Declared after everything the tasks use, so that on every way out the threads are stopped
    // and joined before the permits and the outbox go away.
    std::vector<std::jthread> tasks(count);
    const StopOnExit stop_tasks{cancel};

    for (std::size_t i = 0; i < count; ++i) {
        log::info(log::target::groq, "  Segment {}/{}: {}...", i + 1, count, segment_preview(segments[i].text));
        GroqClient copy = client;
        permits.acquire();
        PermitHold permit(permits);
        // Threads of tasks that have answered are joined as we go, so that only the running ones
        // hold a thread.
        // A task whose thread never started has answered too, and has no thread to join.
        for (const auto ended : outbox.take_ended())
            if (tasks[ended].joinable()) tasks[ended].join();

        auto body = [&outbox, &translate, i, copy = std::move(copy), segment = std::move(segments[i]),
                     permit = std::move(permit), stop = cancel.get_token()](std::stop_token) mutable {
            // The permit is given back after the answer is posted, when the lambda is destroyed.
            try {
                outbox.put(i, translate(copy, i, segment.start, segment.end, std::move(segment.text), stop));
            } catch (const std::exception& fault) {
                outbox.put(i, platform::fail(task_fault(i, fault.what())));
            } catch (...) {
                outbox.put(i, platform::fail(task_fault(i, "unknown fault")));
            }
        };
        auto started = platform::start_thread(std::move(body));
        if (started)
            tasks[i] = std::move(*started);
        else
            // The task never ran; it counts as one that ended abnormally.
            outbox.put(i, platform::fail(task_fault(i, started.error().outermost())));
    }

    for (std::size_t gathered = 0; gathered < count; ++gathered) {
        auto finished = outbox.take();
        if (!finished.result) return platform::fail(std::move(finished.result.error()));
        auto& answer = *finished.result;
        if (answer.index < count) slots[answer.index] = std::move(answer.segment);
    }

    std::vector<types::TranslatedSegment> translated;
    translated.reserve(count);
    for (auto& slot : slots) {
        if (!slot) return platform::fail("Missing translation results");
        translated.push_back(std::move(*slot));
    }
    log::info(log::target::groq, "✅ Translation completed: {} segments", translated.size());
    return translated;
}

} // namespace corvellan::groq
