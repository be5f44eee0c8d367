#include "shell/services/updater/progress_channel.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/json/json_writer.hpp"

namespace corvellan::shell::updater {

platform::Result<std::uint64_t> read_channel_argument(const lib::Call& call, std::string_view key) {
    auto object = lib::read_object_argument(call, key);
    if (!object) return std::unexpected(std::move(object.error()));
    const auto* id = object->if_contains("channel");
    if (id && id->is_uint64()) return id->get_uint64();
    if (id && id->is_int64() && id->get_int64() >= 0) return static_cast<std::uint64_t>(id->get_int64());
    return std::unexpected(lib::invalid_args(call, key, "expected a channel: {\"channel\": <id>}"));
}

DownloadObserver ProgressChannel::observer() {
    return {
        .started =
            [this](std::optional<std::uint64_t> length) {
                platform::json::Writer out;
                out.begin_object().key("event").string("Started").key("data").begin_object().key("contentLength");
                if (length)
                    out.unsigned_integer(*length);
                else
                    out.null();
                send(out.end_object().end_object().take());
            },
        .progress =
            [this](std::uint64_t chunk_length) {
                platform::json::Writer out;
                out.begin_object().key("event").string("Progress").key("data").begin_object();
                out.key("chunkLength").unsigned_integer(chunk_length).end_object().end_object();
                send(out.take());
            },
    };
}

void ProgressChannel::finished() { send(R"({"event":"Finished"})"); }

void ProgressChannel::send(std::string json) {
    if (send_) send_(ChannelMessage{channel_, next_index_++, std::move(json), to_page_});
}

void send_to_calling_page(ChannelMessage message) {
    if (message.to_page) message.to_page(message.channel, message.index, std::move(message.json));
}

} // namespace corvellan::shell::updater
