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

// A first-in first-out hand-over between threads.
template <class T> class Channel {
public:
    void push(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        changed_.notify_one();
    }

    // The next item, waiting for one; nothing once the channel is closed and empty.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        auto next = std::move(items_.front());
        items_.pop_front();
        return next;
    }

    // Ends the waits for more; what was pushed before is still taken.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
};

struct Finished {
    std::size_t task;
    platform::Result<IndexedTranslation> result;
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

// One segment's task: what it owns from its start to its end, its permit included.
struct Task {
    std::size_t index;
    GroqClient client;
    TranscriptSegment segment;
    PermitHold permit;
};

// The started tasks that no worker has taken yet, in segment order. As each holds a permit and
// there are as many workers as permits, a task waits there only until a worker is back from its
// last one. Once it is closed the workers take what is left and end: a task already started still
// runs, as its own thread would, and meets the stop at its first request or wait.
using TaskQueue = Channel<Task>;

// On every way out of the call, before the workers are joined: stops the tasks under way (their
// requests and their waits) and ends the workers' wait for more.
struct StopOnExit {
    StopOnExit(std::stop_source& tasks_stop, TaskQueue& started) : source(tasks_stop), queue(started) {}
    std::stop_source& source;
    TaskQueue& queue;
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() {
        source.request_stop();
        queue.close();
    }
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
    // Where tasks leave their answers, in the order they finish. Never closed: every task answers.
    Channel<Finished> answers;
    auto slots = types::make_translation_slots(count);
    // One stop for every task: the caller's, or the first failure gathered.
    std::stop_source cancel;
    const std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
    TaskQueue queue;
    // Each worker runs one task at a time, to its end, and posts its answer before the task's
    // permit goes back.
    auto work = [&queue, &answers, &translate, stop = cancel.get_token()](std::stop_token) {
        while (true) {
            std::optional<Task> task = queue.take();
            if (!task) return;
            const std::size_t i = task->index;
            try {
                answers.push({i, translate(task->client, i, task->segment.start, task->segment.end,
                                           std::move(task->segment.text), stop)});
            } catch (const std::exception& fault) {
                answers.push({i, platform::fail(task_fault(i, fault.what()))});
            } catch (...) {
                answers.push({i, platform::fail(task_fault(i, "unknown fault"))});
            }
        }
    };
    // Declared after everything the workers use, so that on every way out they are stopped and
    // joined before the queue, the permits and the answers go away.
    std::vector<std::jthread> workers;
    workers.reserve(translation_permits);
    const StopOnExit stop_tasks{cancel, queue};

    for (std::size_t i = 0; i < count; ++i) {
        log::info(log::target::groq, "  Segment {}/{}: {}...", i + 1, count, segment_preview(segments[i].text));
        GroqClient copy = client;
        permits.acquire();
        Task task{i, std::move(copy), std::move(segments[i]), PermitHold(permits)};
        // A worker comes with each of the first tasks, until there is one per permit.
        if (workers.size() < static_cast<std::size_t>(translation_permits)) {
            auto started = platform::start_thread(work);
            if (!started) {
                // The task never ran; it counts as one that ended abnormally, and gives its permit back.
                answers.push({i, platform::fail(task_fault(i, started.error().outermost()))});
                continue;
            }
            workers.push_back(std::move(*started));
        }
        queue.push(std::move(task));
    }

    for (std::size_t gathered = 0; gathered < count; ++gathered) {
        auto finished = *answers.take();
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
