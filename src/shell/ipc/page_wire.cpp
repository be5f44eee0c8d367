#include "shell/ipc/page_wire.hpp"

#include "platform/json/json_writer.hpp"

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
    json::value value = json::parse(text, code);
    if (code || !value.is_object())
        return std::unexpected(MalformedMessage{{}, {}, "the message is not a JSON object"});
    auto& object = value.as_object();
    const auto* kind = object.if_contains("kind");
    if (!kind || !kind->is_string()) return std::unexpected(MalformedMessage{{}, {}, "the message has no kind"});
    if (kind->as_string() == "page-start") return PageStart{};
    if (kind->as_string() != "call")
        return std::unexpected(MalformedMessage{{}, {}, "unknown message kind " + std::string(kind->as_string())});

    MalformedMessage bad;
    const auto* page = object.if_contains("page");
    if (page && page->is_string()) bad.page = std::string(page->as_string());
    bad.id = read_id(object.if_contains("id"));
    if (!bad.page || !bad.id) {
        bad.reason = "the call has no page token or id";
        return std::unexpected(std::move(bad));
    }
    const auto* cmd = object.if_contains("cmd");
    if (!cmd || !cmd->is_string()) {
        bad.reason = "invalid IPC call: no command name";
        return std::unexpected(std::move(bad));
    }

    PageCall call{*bad.page, *bad.id, std::string(cmd->as_string()), json::object()};
    if (const auto* bytes = object.if_contains("bytes")) {
        auto decoded = bytes->is_string() ? decode_base64(bytes->as_string()) : std::nullopt;
        if (!decoded) {
            bad.reason = "invalid IPC call: the bytes body is not base64";
            return std::unexpected(std::move(bad));
        }
        call.payload = std::move(*decoded);
    } else if (auto* args = object.if_contains("args"); args && !args->is_null()) {
        if (!args->is_object()) {
            bad.reason = "invalid args for command `" + call.key + "`: the arguments must be a JSON object";
            return std::unexpected(std::move(bad));
        }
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
