#pragma once

#include "lib/contract/command.hpp"
#include "shell/services/updater/download.hpp"
#include "shell/services/updater/updater_service.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvellan::shell::updater {

// The channel id of an argument given as {"channel": <id>}; the error is the call's whole answer.
platform::Result<std::uint64_t> read_channel_argument(const lib::Call& call, std::string_view key);

// The download progress of one call, as messages on its channel.
class ProgressChannel {
public:
    ProgressChannel(std::uint64_t channel, lib::ChannelSender to_page, const SendToChannel& send)
        : channel_(channel), to_page_(std::move(to_page)), send_(send) {}

    // Started (with the announced length, or null) and one Progress per piece of the body.
    [[nodiscard]] DownloadObserver observer();
    void finished();

private:
    void send(std::string json);

    std::uint64_t channel_;
    lib::ChannelSender to_page_;
    std::uint64_t next_index_ = 0;
    const SendToChannel& send_;
};

} // namespace corvellan::shell::updater
