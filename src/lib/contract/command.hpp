#pragma once

#include "config/build_settings.hpp"
#include "lib/contract/app_handle.hpp"
#include "lib/contract/app_state.hpp"
#include "platform/error/error.hpp"
#include "platform/threads/tasks.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvellan::lib {

// A success carries one written JSON value; an error one plain text.
using Answer = std::expected<std::string, std::string>;

// Sends one message (JSON text) on a channel that the caller passed as {"channel": <id>}, to the
// page that made the call; `index` numbers the channel's messages from 0. Any thread.
using ChannelSender = std::function<void(std::uint64_t channel, std::uint64_t index, std::string message_json)>;

// The way back to the caller: answers a call exactly once (later answers are dropped) and, for a
// call from a page, carries the messages of the channels it passed. Move-only.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::move_only_function<void(Answer)> deliver, ChannelSender channels = {})
        : deliver_(std::move(deliver)), channels_(std::move(channels)) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    void respond(Answer answer) {
        if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(answer));
    }
    [[nodiscard]] bool answered() const { return !deliver_; }
    // Empty when the call came from no page (the back end's own calls, tests). Stays usable after
    // the answer.
    [[nodiscard]] const ChannelSender& channel_sender() const { return channels_; }

private:
    std::move_only_function<void(Answer)> deliver_;
    ChannelSender channels_;
};

using RawBytes = std::vector<std::uint8_t>;

// One call of a command, as the shell delivers it.
struct Call {
    std::string name;
    // The named arguments, or the raw bytes that a page may send instead of a JSON object.
    std::variant<boost::json::object, RawBytes> payload;
    Responder responder;
};

// What the framework supplies to the commands besides the call's own arguments.
struct CommandEnvironment {
    std::shared_ptr<AppState> state;
    std::shared_ptr<AppHandle> app;
    // Where the dispatcher starts the command tasks. A task's own copy has none.
    std::shared_ptr<platform::TaskSet> tasks;
    // Requested when the program ends: a command gives up what it waits for (a transfer, a
    // back-off wait, an FFmpeg run), cleans up and answers.
    std::stop_token stop;
    // The service address, the FFmpeg download and the update entry the commands use: the run's
    // settings, which start-up read once (the built-in ones, or a test build's overrides). Empty
    // unless given, so an environment made without them reaches no outside host.
    config::BuildSettings settings;
};

// A command table as the shell holds it: answers true when it took the call (and will answer it),
// false when the name is not its own and the call is left untouched.
using CommandTable = std::function<bool(Call&, const CommandEnvironment&)>;

// A failure as its caller sees it: the error's outermost message.
inline std::unexpected<std::string> failed(const platform::Error& error) { return std::unexpected(error.outermost()); }
// A command's failure: its prefix ("FFmpeg install failed: ") and the error's outermost message.
inline std::unexpected<std::string> failed(std::string_view prefix, const platform::Error& error) {
    return std::unexpected(std::string(prefix) + error.outermost());
}

// The answer to a call whose name is outside every table.
std::string command_not_found(std::string_view name);

} // namespace corvellan::lib
