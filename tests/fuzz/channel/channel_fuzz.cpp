// The page's messages on the command channel, through the channel itself with the program's
// grant: any text is taken without fault, and a message that is a call whose page token and id
// can be read gets exactly one answer, to that page and id, whatever the rest of it holds (nested
// past the reader's limit, a lone surrogate, a token the reader refuses); any other message gets
// none. What is a call is the harness's own model, by the same rule at every depth: the message is
// an object at its top level, its members' values whole (strings closed, brackets paired), and its
// last "kind" is "call"; the answer goes to its last "page" and "id". Wherever Boost.JSON reads the
// whole message, the model must agree with it. The commands behind it read their arguments with
// the program's argument readers, which take exactly the arguments that are there with their types.

#include "fuzz_check.hpp"
#include "lib/contract/arguments.hpp"
#include "shell/acl/grant.hpp"
#include "shell/events/event_service.hpp"
#include "shell/ipc/page_channel.hpp"
#include "shell/ipc/page_wire.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvellan::fuzz::require;
namespace json = boost::json;
namespace lib = corvellan::lib;
namespace shell = corvellan::shell;

struct Answered {
    std::string page;
    std::uint64_t id = 0;
    bool ok = false;
};

// The envelope inside one answer script: window.dispatchEvent(new CustomEvent(type,{detail:"..."})).
CORVELLAN_FUZZ_UNGUIDED std::optional<json::object> envelope_of(std::string_view script) {
    const std::string_view prefix = R"(window.dispatchEvent(new CustomEvent("corvellan:ipc",{detail:)";
    const std::string_view suffix = "}));";
    require(script.starts_with(prefix) && script.ends_with(suffix), "the page gets one dispatch script");
    boost::system::error_code failure;
    const auto literal =
        json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()), failure);
    require(!failure && literal.is_string(), "the envelope travels as one JSON string");
    const auto envelope = json::parse(literal.get_string(), failure);
    require(!failure && envelope.is_object(), "the envelope is a JSON object");
    return envelope.get_object();
}

// An id as the page writes it: a JavaScript number that is a whole number, at most 2^53 - 1.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::uint64_t> safe_integer(const json::value* value) {
    constexpr double largest = 9007199254740991.0;
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (value->is_double()) {
        const double d = value->get_double();
        if (!(d >= 0 && d <= largest) || d != static_cast<double>(static_cast<std::uint64_t>(d))) return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    if (value->is_int64() && value->get_int64() < 0) return std::nullopt;
    const auto whole = value->is_int64() ? static_cast<std::uint64_t>(value->get_int64()) : value->get_uint64();
    if (whole > static_cast<std::uint64_t>(largest)) return std::nullopt;
    return whole;
}

// The message as tokens: structure, strings and runs of other characters.
struct Token {
    enum class Kind { Open, Close, Colon, Comma, String, Plain } kind;
    std::string_view text;
};

// Nothing when a string never closes.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::vector<Token>> tokens_of(std::string_view message) {
    std::vector<Token> out;
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const std::string_view structure = "[]{}:,\"";
    std::size_t i = 0;
    while (i < message.size()) {
        const char c = message[i];
        if (is_space(c)) {
            ++i;
        } else if (c == '[' || c == '{' || c == ']' || c == '}' || c == ':' || c == ',') {
            const auto kind = c == '[' || c == '{'   ? Token::Kind::Open
                              : c == ']' || c == '}' ? Token::Kind::Close
                              : c == ':'             ? Token::Kind::Colon
                                                     : Token::Kind::Comma;
            out.push_back({kind, message.substr(i, 1)});
            ++i;
        } else if (c == '"') {
            std::size_t end = i + 1;
            while (end < message.size() && message[end] != '"') end += message[end] == '\\' ? 2 : 1;
            if (end >= message.size()) return std::nullopt;
            out.push_back({Token::Kind::String, message.substr(i, end + 1 - i)});
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < message.size() && !is_space(message[end]) &&
                   structure.find(message[end]) == std::string_view::npos)
                ++end;
            out.push_back({Token::Kind::Plain, message.substr(i, end - i)});
            i = end;
        }
    }
    return out;
}

// A value as Boost.JSON reads it on its own; null when it does not.
CORVELLAN_FUZZ_UNGUIDED json::value read_alone(std::string_view text) {
    boost::system::error_code failure;
    json::parse_options options;
    options.max_depth = 4000;
    auto value = json::parse(text, failure, {}, options);
    return failure ? json::value() : value;
}

// The top-level "kind", "page" and "id" of a message that is an object at its top level, last
// occurrence first: a member's value is one string or plain token, or a bracket group whose
// brackets pair up.
CORVELLAN_FUZZ_UNGUIDED std::optional<json::object> modelled_members(std::string_view message) {
    const auto tokens = tokens_of(message);
    if (!tokens || tokens->empty() || (*tokens)[0].text != "{") return std::nullopt;
    json::object members;
    std::size_t t = 1;
    const auto at = [&](std::size_t k) -> const Token* { return k < tokens->size() ? &(*tokens)[k] : nullptr; };
    if (at(t) && at(t)->text == "}") {
        ++t;
    } else {
        for (;;) {
            const Token* key = at(t);
            const Token* colon = at(t + 1);
            if (!key || key->kind != Token::Kind::String || !colon || colon->kind != Token::Kind::Colon)
                return std::nullopt;
            const std::size_t first = t + 2;
            std::size_t last = first;
            const Token* value = at(first);
            if (!value || value->kind == Token::Kind::Colon || value->kind == Token::Kind::Comma ||
                value->kind == Token::Kind::Close)
                return std::nullopt;
            if (value->kind == Token::Kind::Open) {
                std::string closers;
                for (;; ++last) {
                    const Token* inner = at(last);
                    if (!inner) return std::nullopt;
                    if (inner->kind == Token::Kind::Open) closers += inner->text == "[" ? ']' : '}';
                    if (inner->kind == Token::Kind::Close) {
                        if (closers.back() != inner->text[0]) return std::nullopt;
                        closers.pop_back();
                        if (closers.empty()) break;
                    }
                }
            }
            const auto name = read_alone(key->text);
            if (name.is_string() && (name == "kind" || name == "page" || name == "id")) {
                const auto* from = value->text.data();
                const auto* to = at(last)->text.data() + at(last)->text.size();
                members[name.get_string()] = read_alone(std::string_view(from, static_cast<std::size_t>(to - from)));
            }
            t = last + 1;
            const Token* after = at(t);
            if (!after) return std::nullopt;
            ++t;
            if (after->text == "}") break;
            if (after->kind != Token::Kind::Comma) return std::nullopt;
        }
    }
    if (t != tokens->size()) return std::nullopt;
    return members;
}

// The call that the message is, when its page token and id can be read.
CORVELLAN_FUZZ_UNGUIDED std::optional<Answered> readable_call(std::string_view message) {
    const auto members = modelled_members(message);

    // Where the reader takes in the whole message, the model reads what it reads.
    json::parse_options deep;
    deep.max_depth = 4000;
    boost::system::error_code failure;
    const auto value = json::parse(message, failure, {}, deep);
    if (!failure) {
        require(members.has_value() == value.is_object(), "the model reads an object where Boost.JSON does");
        if (members) {
            for (const std::string_view name : {"kind", "page", "id"}) {
                const auto* read = value.get_object().if_contains(name);
                const auto* modelled = members->if_contains(name);
                require((read == nullptr) == (modelled == nullptr) && (!read || *read == *modelled),
                        "the model keeps the member Boost.JSON keeps");
            }
        }
    }

    if (!members) return std::nullopt;
    const auto* kind = members->if_contains("kind");
    if (!kind || !kind->is_string() || kind->get_string() != "call") return std::nullopt;
    const auto* page = members->if_contains("page");
    const auto id = safe_integer(members->if_contains("id"));
    if (!page || !page->is_string() || !id) return std::nullopt;
    return Answered{std::string(page->get_string()), *id, false};
}

// Whether the program's reader refuses the message as a whole.
CORVELLAN_FUZZ_UNGUIDED bool reader_refuses(std::string_view message) {
    json::parse_options options;
    options.max_depth = 512;
    boost::system::error_code failure;
    json::parse(message, failure, {}, options);
    return static_cast<bool>(failure);
}

// The argument readers against the arguments as the call carries them.
CORVELLAN_FUZZ_UNGUIDED lib::Answer read_two_arguments(const lib::Call& call) {
    auto read = lib::read_arguments<std::string, bool>(call, {"videoPath", "generateSrt"});
    const auto* args = std::get_if<json::object>(&call.payload);
    const json::value* path = args ? args->if_contains("videoPath") : nullptr;
    const json::value* flag = args ? args->if_contains("generateSrt") : nullptr;
    if (path && path->is_string() && flag && flag->is_bool()) {
        require(read.has_value(), "arguments of the right types are read");
        require(std::get<0>(*read) == path->get_string() && std::get<1>(*read) == flag->get_bool(),
                "arguments are read as they were sent");
        return "true";
    }
    require(!read.has_value(), "a missing argument or one of another type is refused");
    const bool path_bad = !path || !path->is_string();
    const std::string prefix = std::string("invalid args `") + (path_bad ? "videoPath" : "generateSrt") +
                               "` for command `" + call.name + "`: ";
    require(read.error().starts_with(prefix), "the refusal names the first argument that cannot be read");
    return std::unexpected(read.error());
}

struct Channel {
    std::deque<std::move_only_function<void()>> ui_queue;
    std::vector<std::string> scripts;
    const shell::ResolvedGrant* grant = nullptr;
    std::shared_ptr<shell::EventService> events;
    std::unique_ptr<shell::PageChannel> channel;

    Channel() {
        // Resolving the grant reads its JSON texts: once is enough, it never changes.
        static const shell::ResolvedGrant built_in = [] {
            auto resolved = shell::built_in_grant();
            require(resolved.has_value(), "the built-in grant resolves");
            return std::move(*resolved);
        }();
        grant = &built_in;
        shell::UiPoster post = [this](std::move_only_function<void()> task) { ui_queue.push_back(std::move(task)); };
        events = shell::EventService::create(
            post,
            [this](const shell::Listener& listener, const std::string& payload) {
                scripts.push_back(shell::event_script(listener, payload));
            },
            [](std::string_view) -> std::uint64_t { return 1; });
        channel = std::make_unique<shell::PageChannel>(
            shell::ChannelRoutes{grant, [](lib::Call& call) { return own_command(call); },
                                 [](std::string_view) -> shell::Service* { return nullptr; }, events, post},
            shell::PageEndpoint{"main", [] { return std::string("corvellan://localhost/index.html"); },
                                [] { return std::uint64_t{1}; }, "corvellan://localhost/",
                                [this](const std::string& script) { scripts.push_back(script); }});
    }

    // Commands that answer at once, from another thread, or never (the channel answers for them).
    static bool own_command(lib::Call& call) {
        if (call.name == "read_arguments") {
            call.responder.respond(read_two_arguments(call));
            return true;
        }
        if (call.name == "answer_later") {
            std::thread([moved = std::move(call)]() mutable { moved.responder.respond("null"); }).join();
            return true;
        }
        if (call.name == "drop") {
            [[maybe_unused]] lib::Call dropped = std::move(call);
            return true;
        }
        return false;
    }

    void drain() {
        while (!ui_queue.empty()) {
            auto task = std::move(ui_queue.front());
            ui_queue.pop_front();
            task();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = corvellan::fuzz::as_text({data, size});
    Channel channel;
    channel.channel->receive(message);
    channel.drain();

    std::vector<Answered> answers;
    for (const auto& script : channel.scripts) {
        const auto envelope = envelope_of(script);
        const auto* kind = envelope->if_contains("kind");
        if (kind && kind->is_string() && kind->get_string() == "event") continue;
        require(kind && kind->is_string() && kind->get_string() == "answer", "the page only gets answers and events");
        const auto* page = envelope->if_contains("page");
        const auto* id = envelope->if_contains("id");
        const auto* ok = envelope->if_contains("ok");
        require(page && page->is_string() && id && safe_integer(id) && ok && ok->is_bool(),
                "an answer names its page and id and says whether it succeeded");
        answers.push_back({std::string(page->get_string()), *safe_integer(id), ok->get_bool()});
    }

    const auto call = readable_call(message);
    if (!call) {
        require(answers.empty(), "a message that names no call gets no answer");
        return 0;
    }
    require(answers.size() == 1, "a call whose page and id can be read gets exactly one answer");
    require(answers[0].page == call->page && answers[0].id == call->id, "the answer goes to the call's page and id");
    if (reader_refuses(message)) require(!answers[0].ok, "a call the reader refuses is answered with an error");
    return 0;
}
