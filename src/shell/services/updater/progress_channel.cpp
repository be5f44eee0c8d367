/*
 * Reads a call's channel argument and turns a download's progress into numbered JSON messages for
 * the calling page on that channel. The caller checks the argument with read_channel_argument and
 * channel_listens. ProgressChannel's observer supplies the Started and Progress callbacks, and
 * finished sends what the pacer still holds before Finished. ProgressPacer batches byte counts so
 * Progress goes out at most once per interval, and send numbers each message from next_index_ in
 * the order it is sent.
 */
#include "shell/services/updater/progress_channel.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/json/json_writer.hpp"

#include <utility>

namespace corvellan::shell::updater {

// The id may be a JSON unsigned or a non-negative signed integer; a missing, negative or
// non-integer "channel" fails with the expected shape.
platform::Result<std::uint64_t> read_channel_argument(const lib::Call& call, std::string_view key) {
    auto object = lib::read_object_argument(call, key);
    if (!object) return std::unexpected(std::move(object.error()));
    const auto* id = object->if_contains("channel");
    if (id && id->is_uint64()) return id->get_uint64();
    if (id && id->is_int64() && id->get_int64() >= 0) return static_cast<std::uint64_t>(id->get_int64());
    return std::unexpected(lib::invalid_args(call, key, "expected a channel: {\"channel\": <id>}"));
}

// An absent or non-object argument counts as listening; only an explicit boolean false turns the
// messages off.
bool channel_listens(const lib::Call& call, std::string_view key) {
    const auto* argument = lib::find_argument(call, key);
    if (!argument || !argument->is_object()) return true;
    const auto* listening = argument->get_object().if_contains("listening");
    return !(listening && listening->is_bool() && !listening->get_bool());
}

// The length is added before the interval test, so a piece inside the interval is carried into the
// next report: at 250 ms, 100 bytes at 0 ms reports 100, 50 at 100 ms reports nothing, 30 at 300
// ms reports 80.
std::optional<std::uint64_t> ProgressPacer::add(std::uint64_t length, Clock::time_point now) {
    pending_ += length;
    if (last_report_ && now - *last_report_ < interval_) return std::nullopt;
    last_report_ = now;
    return flush();
}

// Nothing pending gives nothing, so no empty Progress is sent.
std::optional<std::uint64_t> ProgressPacer::flush() {
    if (pending_ == 0) return std::nullopt;
    return std::exchange(pending_, 0);
}

// The callbacks capture this, so the channel must outlive any use of the observer.
DownloadObserver ProgressChannel::observer() {
    if (!listening_) return {};
    return {
        .started =
            [this](std::optional<std::uint64_t> length) {
                platform::json::Writer out;
                out.begin_object().key("event").string("Started").key("data").begin_object().key("contentLength");
                // contentLength is null when the length is not known.
                if (length)
                    out.unsigned_integer(*length);
                else
                    out.null();
                send(out.end_object().end_object().take());
            },
        .progress =
            [this](std::uint64_t chunk_length) {
                if (auto due = pacer_.add(chunk_length, now_())) send_progress(*due);
            },
    };
}

void ProgressChannel::finished() {
    if (!listening_) return;
    // The leftover bytes go out before Finished, so the Progress lengths add up to every byte
    // given to the pacer.
    if (auto rest = pacer_.flush()) send_progress(*rest);
    send(R"({"event":"Finished"})");
}

void ProgressChannel::send_progress(std::uint64_t length) {
    platform::json::Writer out;
    out.begin_object().key("event").string("Progress").key("data").begin_object();
    out.key("chunkLength").unsigned_integer(length).end_object().end_object();
    send(out.take());
}

void ProgressChannel::send(std::string json) {
    // The index counts only messages handed to send_, starting at 0.
    if (send_) send_(ChannelMessage{channel_, next_index_++, std::move(json), to_page_});
}

void send_to_calling_page(ChannelMessage message) {
    if (message.to_page) message.to_page(message.channel, message.index, std::move(message.json));
}

} // namespace corvellan::shell::updater
