#include "shell/ipc/page_wire.hpp"

#include "platform/json/json_writer.hpp"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>

#include <array>

namespace corvellan::shell {
namespace {

namespace json = boost::json;

// Ids are JavaScript numbers: whole and at most 2^53 - 1 to survive the trip unchanged.
constexpr std::uint64_t max_safe_integer = (std::uint64_t{1} << 53) - 1;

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

constexpr auto npos = std::string_view::npos;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_json_space(text[at])) ++at;
    return at;
}

// Just past the JSON string that opens at `at`; npos when it never closes.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return npos;
}

// Just past the value that starts at `at`, nested arrays and objects counted rather than descended
// into, so no depth is too much for it; npos when the text ends inside the value.
std::size_t value_end(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            if (i == npos || depth == 0) return i;
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
        } else if (depth == 0 && (c == ',' || is_json_space(c))) {
            return i;
        }
        ++i;
    }
    return depth == 0 ? text.size() : npos;
}

// A message too deep to take in whole: its top-level "page" and "id" are still read, wherever
// they stand, so that the call gets its answer.
MalformedMessage too_deep_message(std::string_view text) {
    MalformedMessage bad{platform::Error("invalid IPC call: the message is nested more than " +
                                         std::to_string(max_message_depth) + " levels deep"),
                         {},
                         {}};
    std::size_t i = skip_space(text, 0);
    if (i >= text.size() || text[i] != '{') return bad;
    for (++i;;) {
        i = skip_space(text, i);
        if (i >= text.size() || text[i] != '"') return bad;
        const std::size_t key_end = string_end(text, i);
        if (key_end == npos) return bad;
        std::error_code code;
        const json::value key = json::parse(text.substr(i, key_end - i), code);
        i = skip_space(text, key_end);
        if (code || i >= text.size() || text[i] != ':') return bad;
        i = skip_space(text, i + 1);
        const std::size_t end = value_end(text, i);
        if (end == npos || end == i) return bad;
        if (key == "page" || key == "id") {
            // A value of its own is shallow, or the reader refuses it as it refused the message.
            const json::value value = json::parse(text.substr(i, end - i), code);
            if (!code && key == "page" && value.is_string()) bad.page = std::string(value.as_string());
            if (!code && key == "id") bad.id = read_id(&value);
        }
        i = skip_space(text, end);
        if (i >= text.size() || text[i] != ',') return bad;
        ++i;
    }
}

// A message that names no call to answer.
MalformedMessage malformed(std::string reason) { return MalformedMessage{platform::Error(std::move(reason)), {}, {}}; }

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
    if (code == json::error::too_deep) return std::unexpected(too_deep_message(text));
    if (code || !value.is_object()) return std::unexpected(malformed("the message is not a JSON object"));
    auto& object = value.as_object();
    const auto* kind = object.if_contains("kind");
    if (!kind || !kind->is_string()) return std::unexpected(malformed("the message has no kind"));
    if (kind->as_string() == "page-start") return PageStart{};
    if (kind->as_string() != "call")
        return std::unexpected(malformed("unknown message kind " + std::string(kind->as_string())));

    std::optional<std::string> page;
    if (const auto* token = object.if_contains("page"); token && token->is_string())
        page = std::string(token->as_string());
    const std::optional<std::uint64_t> id = read_id(object.if_contains("id"));
    const auto refused = [&](std::string reason) {
        return std::unexpected(MalformedMessage{platform::Error(std::move(reason)), page, id});
    };
    if (!page || !id) return refused("the call has no page token or id");
    const auto* cmd = object.if_contains("cmd");
    if (!cmd || !cmd->is_string()) return refused("invalid IPC call: no command name");

    PageCall call{*page, *id, std::string(cmd->as_string()), json::object()};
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
    w.key("index").unsigned_integer(index).key("message").raw(message_json).end_object();
    return dispatch_script(w.text());
}

std::string event_script(const Listener& listener, std::string_view payload_json) {
    platform::json::Writer w;
    w.begin_object().key("kind").string("event").key("page").string(listener.page);
    w.key("handler").unsigned_integer(listener.handler).key("event").string(listener.event);
    w.key("id").unsigned_integer(listener.id).key("payload").raw(payload_json).end_object();
    return dispatch_script(w.text());
}

std::string page_start_script() {
    std::string script = "(function(){if(window.top!==window)return;try{window.webkit.messageHandlers[";
    script += platform::json::quote(message_handler_name);
    script += "].postMessage('{\"kind\":\"page-start\"}');}catch(e){}})();";
    return script;
}

std::optional<lib::RawBytes> decode_base64(std::string_view text) {
    static constexpr auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return t;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    lib::RawBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const bool pad_allowed = i + 4 == text.size() && j >= 4 - padding;
            int sextet = 0;
            if (c == '=') {
                if (!pad_allowed) return std::nullopt;
            } else {
                sextet = table[static_cast<unsigned char>(c)];
                if (sextet < 0 || pad_allowed) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(sextet);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    out.resize(out.size() - padding);
    return out;
}

} // namespace corvellan::shell
