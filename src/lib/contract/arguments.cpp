#include "lib/contract/arguments.hpp"

#include "platform/json/json_writer.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

namespace corvellan::lib {
namespace {

std::string invalid_args(const Call& call, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, reason);
}

// What was found, in the words of the JSON reader's type messages.
std::string describe_found(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return fmt::format("boolean `{}`", value.get_bool() ? "true" : "false");
    case boost::json::kind::int64:
        return fmt::format("integer `{}`", value.get_int64());
    case boost::json::kind::uint64:
        return fmt::format("integer `{}`", value.get_uint64());
    case boost::json::kind::double_:
        return fmt::format("floating point `{}`", platform::json::number(value.get_double()));
    case boost::json::kind::string:
        return fmt::format("string {}", platform::json::quote(value.get_string()));
    case boost::json::kind::array:
        return "sequence";
    case boost::json::kind::object:
        return "map";
    }
    return "value";
}

// The argument's value, or the answer text for an absent key or a bytes payload.
std::expected<const boost::json::value*, std::string> lookup(const Call& call, std::string_view key) {
    if (std::holds_alternative<RawBytes>(call.payload))
        return std::unexpected(
            invalid_args(call, key,
                         fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                     call.name, key)));
    const auto& object = std::get<boost::json::object>(call.payload);
    const auto* value = object.if_contains(key);
    if (value == nullptr)
        return std::unexpected(
            invalid_args(call, key, fmt::format("command {} missing required key {}", call.name, key)));
    return value;
}

std::string wrong_type(const Call& call, std::string_view key, const boost::json::value& found,
                       std::string_view expected) {
    return invalid_args(call, key, fmt::format("invalid type: {}, expected {}", describe_found(found), expected));
}

} // namespace

std::expected<std::string, std::string> read_string_argument(const Call& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!(*value)->is_string()) return std::unexpected(wrong_type(call, key, **value, "a string"));
    return std::string((*value)->get_string());
}

std::expected<bool, std::string> read_bool_argument(const Call& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!(*value)->is_bool()) return std::unexpected(wrong_type(call, key, **value, "a boolean"));
    return (*value)->get_bool();
}

} // namespace corvellan::lib
