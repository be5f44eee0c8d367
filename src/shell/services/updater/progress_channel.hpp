#pragma once

#include "lib/contract/command.hpp"
#include "shell/services/updater/download.hpp"
#include "shell/services/updater/updater_service.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvellan::shell::updater {

// The channel id of an argument given as {"channel": <id>}; the error is the call's whole answer.
platform::Result<std::uint64_t> read_channel_argument(const lib::Call& call, std::string_view key);
// Whether anything listens on that channel: a page that gives a channel no handler says so with
// {"channel": <id>, "listening": false}, and its messages would only be thrown away.
[[nodiscard]] bool channel_listens(const lib::Call& call, std::string_view key);

// Adds the pieces of a body up into reports no closer together than `interval`: the first piece is
// reported at once, the later ones once the interval has passed since the last report, and what is
// left goes with `flush`. Every byte is reported once.
class ProgressPacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressPacer(Clock::duration interval) : interval_(interval) {}

    // The bytes to report now, if it is time.
    [[nodiscard]] std::optional<std::uint64_t> add(std::uint64_t length, Clock::time_point now);
    // The bytes not reported yet, if any.
    [[nodiscard]] std::optional<std::uint64_t> flush();

private:
    Clock::duration interval_;
    std::optional<Clock::time_point> last_report_;
    std::uint64_t pending_ = 0;
};

// The download progress of one call, as messages on its channel: Started (with the announced
// length, or null), Progress a few times a second at most, adding up to the bytes received, and
// Finished. A channel that nothing listens on gets none.
class ProgressChannel {
public:
    // A person sees progress move smoothly at this pace; the page is not woken for every piece.
    static constexpr std::chrono::milliseconds progress_interval{250};

    ProgressChannel(std::uint64_t channel, bool listening, lib::ChannelSender to_page, const SendToChannel& send,
                    std::function<ProgressPacer::Clock::time_point()> now = ProgressPacer::Clock::now)
        : channel_(channel), listening_(listening), to_page_(std::move(to_page)), send_(send), now_(std::move(now)) {}

    [[nodiscard]] DownloadObserver observer();
    void finished();

private:
    void send_progress(std::uint64_t length);
    void send(std::string json);

    std::uint64_t channel_;
    bool listening_;
    lib::ChannelSender to_page_;
    std::uint64_t next_index_ = 0;
    const SendToChannel& send_;
    std::function<ProgressPacer::Clock::time_point()> now_;
    ProgressPacer pacer_{progress_interval};
};

} // namespace corvellan::shell::updater
