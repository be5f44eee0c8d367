// The event service's page calls, in a row: the input is a JSON array of [command, arguments]
// pairs, each handed to the service as the channel hands a granted `plugin:event|<command>`. The
// harness keeps a model of the listeners, written from the service's contract: listen answers the
// next id from 1, unlisten removes only a listener of that id and event, emit and emit_to reach
// every listener of the event whose target the sent target reaches, in the order they were added,
// with the payload as sent (null without one), as JSON; names, targets and ids are read exactly,
// and a refusal names the first argument that cannot be used.

#include "fuzz_check.hpp"
#include "json_compare.hpp"
#include "shell/events/event_service.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvellan::fuzz::require;
using corvellan::fuzz::whole_number;
namespace json = boost::json;
namespace lib = corvellan::lib;
namespace shell = corvellan::shell;

struct ModelTarget {
    std::string kind = "Any";
    std::string label;
};

struct ModelListener {
    std::uint32_t id;
    std::string event;
    ModelTarget target;
    std::uint64_t handler;
};

struct Delivered {
    std::uint64_t handler;
    std::string event;
    std::string payload;
};

CORVELLAN_FUZZ_UNGUIDED bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("-/:_").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// A target as the page writes one: {"kind": ...} and, for the labelled kinds, {"label": ...}.
CORVELLAN_FUZZ_UNGUIDED std::optional<ModelTarget> target_of(const json::value& value) {
    const auto* object = value.if_object();
    const auto* kind = object ? object->if_contains("kind") : nullptr;
    if (!kind || !kind->is_string()) return std::nullopt;
    const std::string k(kind->get_string());
    if (k == "Any" || k == "App") return ModelTarget{k, {}};
    if (k != "AnyLabel" && k != "Window" && k != "Webview" && k != "WebviewWindow") return std::nullopt;
    const auto* label = object->if_contains("label");
    if (!label || !label->is_string()) return std::nullopt;
    return ModelTarget{k, std::string(label->get_string())};
}

// Any hears and reaches everything; App only App; a labelled target reaches a labelled listener of
// its label when either side is AnyLabel or WebviewWindow (a window or a web view of that label),
// or both are of one kind.
CORVELLAN_FUZZ_UNGUIDED bool reaches(const ModelTarget& sent, const ModelTarget& listens) {
    if (sent.kind == "Any" || listens.kind == "Any") return true;
    if (sent.kind == "App" || listens.kind == "App") return sent.kind == listens.kind;
    if (sent.label != listens.label) return false;
    const auto wide = [](const std::string& k) { return k == "AnyLabel" || k == "WebviewWindow"; };
    return wide(sent.kind) || wide(listens.kind) || sent.kind == listens.kind;
}

CORVELLAN_FUZZ_UNGUIDED std::string prefix(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

struct Model {
    std::vector<ModelListener> listeners;
    std::uint32_t next_id = 1;

    // The answer the call must get: a value, or the start of its error text.
    struct Expected {
        bool ok;
        std::string text;
        std::vector<Delivered> delivered;
    };

    CORVELLAN_FUZZ_UNGUIDED Expected apply(const std::string& command, const json::object& args) {
        const auto name_error = [&](std::string_view cmd) -> std::optional<Expected> {
            const auto* event = args.if_contains("event");
            if (!event || !event->is_string()) return Expected{false, prefix("event", cmd), {}};
            if (!valid_name(event->get_string()))
                return Expected{
                    false, "Event name must be made of letters, digits and the characters - / : _, not ", {}};
            return std::nullopt;
        };
        const auto target_arg = [&]() -> std::optional<std::optional<ModelTarget>> {
            const auto* value = args.if_contains("target");
            if (!value || value->is_null()) return std::optional<ModelTarget>();
            auto target = target_of(*value);
            if (!target) return std::nullopt;
            return std::optional<ModelTarget>(*target);
        };
        if (command == "listen") {
            if (auto bad = name_error("listen")) return *bad;
            const auto target = target_arg();
            if (!target) return {false, prefix("target", "listen"), {}};
            const auto handler = whole_number(args.if_contains("handler"), UINT64_MAX);
            if (!handler) return {false, prefix("handler", "listen"), {}};
            listeners.push_back(
                {next_id, std::string(args.at("event").get_string()), target->value_or(ModelTarget{}), *handler});
            return {true, std::to_string(next_id++), {}};
        }
        if (command == "unlisten") {
            if (auto bad = name_error("unlisten")) return *bad;
            const auto id = whole_number(args.if_contains("eventId"), UINT32_MAX);
            if (!id) return {false, prefix("eventId", "unlisten"), {}};
            const std::string event(args.at("event").get_string());
            std::erase_if(listeners, [&](const ModelListener& l) { return l.id == *id && l.event == event; });
            return {true, "null", {}};
        }
        if (command == "emit" || command == "emit_to") {
            std::optional<ModelTarget> sent;
            if (command == "emit_to") {
                const auto target = target_arg();
                if (!target || !*target) return {false, prefix("target", "emit_to"), {}};
                sent = *target;
            }
            if (auto bad = name_error(command)) return *bad;
            const std::string event(args.at("event").get_string());
            const auto* payload = args.if_contains("payload");
            Expected out{true, "null", {}};
            for (const auto& l : listeners)
                if (l.event == event && (!sent || reaches(*sent, l.target)))
                    out.delivered.push_back({l.handler, event, payload ? json::serialize(*payload) : "null"});
            return out;
        }
        return {false, "Command plugin:event|" + command + " not found", {}};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code failure;
    const auto calls = json::parse(corvellan::fuzz::as_text({data, size}), failure);
    if (failure || !calls.is_array()) return 0;

    std::deque<std::move_only_function<void()>> queue;
    std::vector<Delivered> delivered;
    auto service =
        shell::EventService::create([&](std::move_only_function<void()> task) { queue.push_back(std::move(task)); },
                                    [&](const shell::Listener& listener, const std::string& payload) {
                                        delivered.push_back({listener.handler, listener.event, payload});
                                    },
                                    [](std::string_view window) -> std::uint64_t { return window == "main" ? 1 : 0; });
    Model model;

    for (const auto& item : calls.get_array()) {
        const auto* pair = item.if_array();
        if (!pair || pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_object()) continue;
        const std::string command((*pair)[0].get_string());
        const auto& args = (*pair)[1].get_object();

        std::optional<lib::Answer> answer;
        lib::Call call{command, args, lib::Responder([&](lib::Answer a) { answer = std::move(a); })};
        service->handle_page_call(command, std::move(call), "main", "fuzz-page", 1);
        while (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
        const auto expected = model.apply(command, args);
        require(answer.has_value(), "every call is answered");
        if (expected.ok) {
            require(answer->has_value() && **answer == expected.text, "the answer is the model's");
        } else {
            require(!answer->has_value() && answer->error().starts_with(expected.text),
                    "a refusal names the first argument that cannot be used");
        }
        require(delivered.size() == expected.delivered.size(), "an event reaches exactly the listeners it should");
        for (std::size_t i = 0; i < delivered.size(); ++i) {
            require(delivered[i].handler == expected.delivered[i].handler &&
                        delivered[i].event == expected.delivered[i].event,
                    "listeners hear events in the order they were added");
            boost::system::error_code not_json;
            const auto payload = json::parse(delivered[i].payload, not_json);
            require(!not_json, "a payload reaches the page as JSON");
            const auto sent = json::parse(expected.delivered[i].payload, not_json);
            require(not_json || corvellan::fuzz::same_json(payload, sent), "a payload reaches the page as sent");
        }
        delivered.clear();
    }
    return 0;
}
