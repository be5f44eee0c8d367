/*
 * Defines the page wire format. Incoming text becomes a `PageStart`, a `PageCall`, or a
 * `MalformedMessage` that keeps the page token and id whenever they can still be read, so that the
 * call can be answered. Text the JSON reader rejects outright falls back to a scan of its
 * top-level members for that address. Outgoing answers, channel messages and events are written as
 * JSON envelopes. `dispatch_script` wraps each envelope in a `CustomEvent` script, and a separate
 * script reports each new top-frame document. Base64 bodies are decoded strictly: the length must
 * be a multiple of four, padding may appear only at the end, and any other character is refused.
 */
#include "shell/ipc/page_wire.hpp"

#include "platform/json/json_writer.hpp"
#include "shell/ipc/message_frame.hpp"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>

#include <array>

namespace corvellan::shell {
namespace {

namespace json = boost::json;

// Ids are JavaScript numbers: whole and at most 2^53 - 1 to survive the trip unchanged.
constexpr std::uint64_t max_safe_integer = (std::uint64_t{1} << 53) - 1;

// Accepts an unsigned value, a non-negative signed value or a whole double, each only up to 2^53 -
// 1. For example, 3.0 gives 3, but 3.5 is refused because truncating it to 3 no longer equals the
// input.
std::optional<std::uint64_t> read_id(const json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_uint64() && value->get_uint64() <= max_safe_integer) return value->get_uint64();
    if (value->is_int64() && value->get_int64() >= 0 &&
        static_cast<std::uint64_t>(value->get_int64()) <= max_safe_integer)
        return static_cast<std::uint64_t>(value->get_int64());
    if (value->is_double()) {
        const double d = value->get_double();
        if (d >= 0 && d <= static_cast<double>(max_safe_integer) &&
            d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

// Deep enough for any arguments a page sends; deeper messages are refused before the reader builds
// them, since taking such a value apart again nests as deep.
constexpr std::size_t max_message_depth = 512;

// What makes a message a call and where its answer goes, read from its top-level members: the
// same rule whether the reader took the whole message in or refused it and only its top level
// could be read.
struct CallAddress {
    // True only when `kind` is the string "call"; the page and id are read independently, so
    // either may be missing.
    bool is_call = false;
    std::optional<std::string> page;
    std::optional<std::uint64_t> id;
};

CallAddress call_address(const json::object& members) {
    const auto* kind = members.if_contains("kind");
    if (!kind || !kind->is_string() || kind->get_string() != "call") return {};
    // The id is read even when the page token is absent; the caller decides whether the pair is
    // complete enough to answer.
    CallAddress address{true, std::nullopt, read_id(members.if_contains("id"))};
    if (const auto* page = members.if_contains("page"); page && page->is_string())
        address.page = std::string(page->get_string());
    return address;
}

// A message that the reader refused: a call whose page and id can still be read gets its answer,
// whatever is wrong with the rest of it.
MalformedMessage refused_by_reader(std::string_view text, std::error_code code) {
    std::string reason =
        code == json::error::too_deep
            ? "invalid IPC call: the message is nested more than " + std::to_string(max_message_depth) + " levels deep"
            : "invalid IPC call: the message is not valid JSON (" + code.message() + ")";
    MalformedMessage bad{platform::Error(std::move(reason)), {}, {}};
    // The reader rejected the text, so only the three addressing members are recovered by scanning
    // the top level. A scan that also fails leaves the message unanswerable.
    if (const auto members = top_level_members(text, {"kind", "page", "id"})) {
        if (auto address = call_address(*members); address.is_call) {
            bad.page = std::move(address.page);
            bad.id = address.id;
        }
    }
    return bad;
}

// A message that names no call to answer.
MalformedMessage malformed(std::string reason) { return MalformedMessage{platform::Error(std::move(reason)), {}, {}}; }

// The envelope is quoted as a JSON string, which is also a valid JavaScript string literal. For
// example, `{"kind":"answer"}` becomes `detail:"{\"kind\":\"answer\"}"`, and the page parses the
// envelope itself.
std::string dispatch_script(std::string_view envelope) {
    std::string script = "window.dispatchEvent(new CustomEvent(";
    script += platform::json::quote(page_event_type);
    script += ",{detail:";
    // A JSON string is also a JavaScript string literal; the client parses the envelope itself, so
    // no value of ours is ever read as script.
    script += platform::json::quote(envelope);
    script += "}));";
    return script;
}

} // namespace

std::expected<PageMessage, MalformedMessage> parse_page_message(std::string_view text) {
    std::error_code code;
    json::parse_options options;
    options.max_depth = max_message_depth;
    json::value value = json::parse(text, code, {}, options);
    // The depth limit makes the reader refuse deep nesting, and that refusal takes the same
    // answerable-if-possible path as any other syntax error.
    if (code) return std::unexpected(refused_by_reader(text, code));
    if (!value.is_object()) return std::unexpected(malformed("the message is not a JSON object"));
    auto& object = value.as_object();
    const auto* kind = object.if_contains("kind");
    if (!kind || !kind->is_string()) return std::unexpected(malformed("the message has no kind"));
    // A page-start message needs no other member, and any others are ignored.
    if (kind->as_string() == "page-start") return PageStart{};
    if (kind->as_string() != "call")
        return std::unexpected(malformed("unknown message kind " + std::string(kind->as_string())));

    const CallAddress address = call_address(object);
    const auto& page = address.page;
    const auto& id = address.id;
    // Every refusal from here on carries whatever page and id were read; the channel answers only
    // when both are present.
    const auto refused = [&](std::string reason) {
        return std::unexpected(MalformedMessage{platform::Error(std::move(reason)), page, id});
    };
    // Without both the token and the id, the answer would have nowhere to go.
    if (!page || !id) return refused("the call has no page token or id");
    const auto* cmd = object.if_contains("cmd");
    if (!cmd || !cmd->is_string()) return refused("invalid IPC call: no command name");

    PageCall call{*page, *id, std::string(cmd->as_string()), json::object()};
    // A `bytes` member takes precedence over `args`, and once present it must be a valid base64
    // string.
    if (const auto* bytes = object.if_contains("bytes")) {
        auto decoded = bytes->is_string() ? decode_base64(bytes->as_string()) : std::nullopt;
        if (!decoded) return refused("invalid IPC call: the bytes body is not base64");
        call.payload = std::move(*decoded);
    } else if (auto* args = object.if_contains("args"); args && !args->is_null()) {
        if (!args->is_object())
            return refused("invalid args for command `" + call.key + "`: the arguments must be a JSON object");
        call.payload = std::move(args->as_object());
    }
    return call;
}

std::string answer_script(std::string_view page, std::uint64_t id, const lib::Answer& answer) {
    platform::json::Writer w;
    // The Ok side of the answer is inserted verbatim as raw JSON, while the error side is written
    // as a quoted string.
    w.begin_object().key("kind").string("answer").key("page").string(page).key("id").unsigned_integer(id);
    if (answer) {
        w.key("ok").boolean(true).key("value").raw(*answer);
    } else {
        w.key("ok").boolean(false).key("error").string(answer.error());
    }
    w.end_object();
    return dispatch_script(w.text());
}

std::string channel_script(std::string_view page, std::uint64_t channel, std::uint64_t index,
                           std::string_view message_json) {
    platform::json::Writer w;
    w.begin_object().key("kind").string("channel").key("page").string(page).key("channel").unsigned_integer(channel);
    // The message text is inserted raw, and `index` orders messages within a channel.
    w.key("index").unsigned_integer(index).key("message").raw(message_json).end_object();
    return dispatch_script(w.text());
}

std::string event_script(const Listener& listener, std::string_view payload_json) {
    platform::json::Writer w;
    w.begin_object().key("kind").string("event").key("page").string(listener.page);
    w.key("handler").unsigned_integer(listener.handler).key("event").string(listener.event);
    // The payload is already JSON text and is inserted without re-encoding.
    w.key("id").unsigned_integer(listener.id).key("payload").raw(payload_json).end_object();
    return dispatch_script(w.text());
}

std::string page_start_script() {
    // Only the top frame reports, so embedded frames never count as a new document. The try block
    // keeps pages without the message handler from throwing.
    std::string script = "(function(){if(window.top!==window)return;try{window.webkit.messageHandlers[";
    script += platform::json::quote(message_handler_name);
    script += "].postMessage('{\"kind\":\"page-start\"}');}catch(e){}})();";
    return script;
}

std::optional<lib::RawBytes> decode_base64(std::string_view text) {
    // The table is built at compile time. Every byte outside the 64-character alphabet maps to -1,
    // including the padding character.
    static constexpr auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return t;
    }();
    // A length that is not a multiple of four is refused; empty text passes and decodes to zero
    // bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    // At most two trailing `=` signs are counted. For example, 8 characters ending in `==` give a
    // padding count of 2.
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    lib::RawBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding is allowed only in the last group, in its last `padding` positions; an `=`
            // anywhere else is refused.
            const bool pad_allowed = i + 4 == text.size() && j >= 4 - padding;
            int sextet = 0;
            if (c == '=') {
                if (!pad_allowed) return std::nullopt;
            } else {
                sextet = table[static_cast<unsigned char>(c)];
                // An alphabet character sitting where padding was counted is also refused, so a
                // pattern such as `ab=c` fails.
                if (sextet < 0 || pad_allowed) return std::nullopt;
            }
            // Four 6-bit values fill 24 bits, and each `=` contributes zeros.
            group = (group << 6) | static_cast<std::uint32_t>(sextet);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    // Each group always yields three bytes, and the padding is trimmed here. For example, 8
    // characters with 2 pads build 6 bytes and keep 4.
    out.resize(out.size() - padding);
    return out;
}

} // namespace corvellan::shell
