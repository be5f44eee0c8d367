// The page's messages on the command channel, through the channel itself with the program's
// grant: any text is taken without fault, and a message that is a call whose page token and id
// can be read gets exactly one answer, to that page and id, whatever the rest of it holds; any
// other message gets none. The commands behind it read their arguments with the program's
// argument readers, which take exactly the arguments that are there with their types.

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

// The call that the message is, when its page token and id can be read.
CORVELLAN_FUZZ_UNGUIDED std::optional<Answered> readable_call(std::string_view message) {
    json::parse_options deep;
    // How deep the page nests its arguments is the page's business.
    deep.max_depth = 100000;
    boost::system::error_code failure;
    const auto value = json::parse(message, failure, {}, deep);
    if (failure || !value.is_object()) return std::nullopt;
    const auto& object = value.get_object();
    const auto* kind = object.if_contains("kind");
    if (!kind || !kind->is_string() || kind->get_string() != "call") return std::nullopt;
    const auto* page = object.if_contains("page");
    const auto id = safe_integer(object.if_contains("id"));
    if (!page || !page->is_string() || !id) return std::nullopt;
    return Answered{std::string(page->get_string()), *id, false};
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
    return 0;
}
