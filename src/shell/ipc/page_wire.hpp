#pragma once

#include "lib/contract/command.hpp"
#include "platform/error/error.hpp"
#include "shell/events/event_registry.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvellan::shell {

// The page posts its messages to this script message handler, as JSON text.
inline constexpr std::string_view message_handler_name = "corvellan";
// Answers and events reach the page as DOM events of this type on `window`, whose `detail` is
// the JSON text of one envelope.
inline constexpr std::string_view page_event_type = "corvellan:ipc";

// {"kind":"call","page":"<client token>","id":7,"cmd":"check_ffmpeg","args":{...}}; "bytes" with
// base64 text instead of "args" for a raw-bytes body.
struct PageCall {
    std::string page;
    std::uint64_t id = 0;
    std::string key;
    std::variant<boost::json::object, lib::RawBytes> payload;
};

// {"kind":"page-start"}: a new document began in the window; what the page before it registered
// is over.
struct PageStart {};

using PageMessage = std::variant<PageCall, PageStart>;

// A message that cannot be taken as a call: why, and where its answer goes. A message is a call
// when its top-level "kind" is "call", at any depth and whatever else is wrong with it (nested too
// deep, a lone surrogate, anything the JSON reader refuses below its top level); when such a
// call's top-level "page" and "id" can be read it gets an answer, the error's outermost message.
// Duplicate members count as the JSON reader keeps them: the last.
struct MalformedMessage {
    platform::Error error;
    std::optional<std::string> page;
    std::optional<std::uint64_t> id;
};

std::expected<PageMessage, MalformedMessage> parse_page_message(std::string_view text);

// The script that hands the page one answer to the call `id` of the client `page`.
std::string answer_script(std::string_view page, std::uint64_t id, const lib::Answer& answer);
// The script that hands the page `page` one message of its channel `channel`.
std::string channel_script(std::string_view page, std::uint64_t channel, std::uint64_t index,
                           std::string_view message_json);
// The script that hands one event to one listener.
std::string event_script(const Listener& listener, std::string_view payload_json);
// Runs at document start in every page: reports the new document of a top-level window.
std::string page_start_script();

// Standard base64 with padding; nothing for text that is not.
std::optional<lib::RawBytes> decode_base64(std::string_view text);

} // namespace corvellan::shell
