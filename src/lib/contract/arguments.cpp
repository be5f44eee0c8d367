/*
 * Reads a call's named JSON arguments and turns each one that cannot be used into a single answer
 * text. Every reader first goes through lookup, which rejects a raw-bytes payload or an absent
 * key. The typed readers then check the JSON kind, and on a mismatch build "invalid type: <found>,
 * expected <what>" from describe_found. invalid_args is the one place that shapes the "invalid
 * args `key` for command `name`: reason" text, and find_argument gives null where the others give
 * an error.
 */
#include "lib/contract/arguments.hpp"

#include "platform/json/json_writer.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <cmath>

namespace corvellan::lib {

std::string invalid_args(const Call& call, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, reason);
}

namespace {

// What was found, in the words of the JSON reader's type messages.
std::string describe_found(const boost::json::value& value) {
    // A boolean true reads "boolean `true`" and a string reads as its quoted, escaped text, while
    // arrays and objects are named only as "sequence" and "map", whatever they hold.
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
    // Reached only for a kind outside the switch's cases.
    return "value";
}

// The argument's value, or the answer text for an absent key or a bytes payload.
std::expected<const boost::json::value*, std::string> lookup(const Call& call, std::string_view key) {
    // A bytes payload has no keys, so every key asked of it fails with the same reason, naming
    // that key.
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
    // The pointer points into the call's payload, so it stays valid only while the call lives and
    // its payload is unchanged.
    return value;
}

std::string wrong_type(const Call& call, std::string_view key, const boost::json::value& found,
                       std::string_view expected) {
    return invalid_args(call, key, fmt::format("invalid type: {}, expected {}", describe_found(found), expected));
}

} // namespace

std::expected<std::string, std::string> read_string_argument(const Call& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return platform::propagate(value);
    if (!(*value)->is_string()) return std::unexpected(wrong_type(call, key, **value, "a string"));
    return std::string((*value)->get_string());
}

std::expected<bool, std::string> read_bool_argument(const Call& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return platform::propagate(value);
    if (!(*value)->is_bool()) return std::unexpected(wrong_type(call, key, **value, "a boolean"));
    return (*value)->get_bool();
}

std::expected<std::uint64_t, std::string> read_unsigned_argument(const Call& call, std::string_view key,
                                                                 std::uint64_t max) {
    auto found = lookup(call, key);
    if (!found) return platform::propagate(found);
    const boost::json::value& value = **found;
    // With a max of 10, the uint64 7 passes, the int64 -1 fails the sign test, the double 3.0
    // passes as 3, and 3.5 fails the trunc test.
    if (value.is_uint64() && value.get_uint64() <= max) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0 && static_cast<std::uint64_t>(value.get_int64()) <= max)
        return static_cast<std::uint64_t>(value.get_int64());
    // 2^64 is past every 64-bit number, though a `max` of 2^64 - 1 rounds up to it as a double:
    // the range is tested before anything converts.
    constexpr double past_64_bits = 18446744073709551616.0;
    // Negative zero passes as 0, and NaN fails every comparison, so it falls through to the error.
    if (value.is_double() && value.get_double() >= 0 && value.get_double() < past_64_bits &&
        value.get_double() == std::trunc(value.get_double()) && static_cast<std::uint64_t>(value.get_double()) <= max)
        return static_cast<std::uint64_t>(value.get_double());
    // Strings, booleans, null, containers and numbers out of range all end here, with the value
    // echoed as JSON: "invalid value: 12.5, expected a whole number from 0 to 10".
    return std::unexpected(invalid_args(
        call, key,
        fmt::format("invalid value: {}, expected a whole number from 0 to {}", boost::json::serialize(value), max)));
}

std::expected<const boost::json::value*, std::string> read_value_argument(const Call& call, std::string_view key) {
    return lookup(call, key);
}

const boost::json::value* find_argument(const Call& call, std::string_view key) {
    // No error text is made here: a bytes payload and an absent key both give null.
    const auto* object = std::get_if<boost::json::object>(&call.payload);
    return object ? object->if_contains(key) : nullptr;
}

std::expected<boost::json::object, std::string> read_object_argument(const Call& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!(*value)->is_object()) return std::unexpected(wrong_type(call, key, **value, "a map"));
    // The object is copied out, so the result outlives the call's payload.
    return (*value)->get_object();
}

} // namespace corvellan::lib
