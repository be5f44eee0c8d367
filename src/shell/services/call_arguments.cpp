/*
 * Reads typed arguments of service calls, and every failure comes back as the finished answer text
 * from lib::invalid_args. Top-level arguments go through lib's readers: names also get a NUL
 * check, and optional strings accept a missing or null value. ObjectFields reads the fields of one
 * object argument. It treats a missing field and a null field alike, and names the argument in its
 * errors.
 */
#include "shell/services/call_arguments.hpp"

#include "lib/contract/arguments.hpp"

#include <fmt/format.h>

namespace corvellan::shell::services {

std::expected<std::string, std::string> read_name_argument(const lib::Call& call, std::string_view key,
                                                           std::string_view what) {
    auto text = lib::read_string_argument(call, key);
    if (!text) return text;
    // The NUL check runs only after the string has been read, so a wrong type is reported before a
    // NUL.
    if (holds_nul(*text))
        return std::unexpected(lib::invalid_args(call, key, fmt::format("{} holds a NUL character", what)));
    return text;
}

std::expected<std::optional<std::string>, std::string> read_optional_string_argument(const lib::Call& call,
                                                                                     std::string_view key) {
    // Only an object payload can lack the key or hold null. With a raw-bytes payload the read is
    // left to read_string_argument.
    if (std::holds_alternative<boost::json::object>(call.payload)) {
        const auto* value = lib::find_argument(call, key);
        if (value == nullptr || value->is_null()) return std::nullopt;
    }
    auto text = lib::read_string_argument(call, key);
    // The error is moved into a fresh unexpected because the value type changes from string to
    // optional string.
    if (!text) return std::unexpected(std::move(text.error()));
    return std::move(*text);
}

const boost::json::value* ObjectFields::present(std::string_view field) const {
    const auto* value = object_.if_contains(field);
    // A null field counts as absent, so every reader below gives nothing for it rather than a type
    // error.
    return value == nullptr || value->is_null() ? nullptr : value;
}

std::string ObjectFields::invalid(std::string_view field, std::string_view expected) const {
    return lib::invalid_args(call_, argument_, fmt::format("`{}` must be {}", field, expected));
}

std::expected<std::optional<bool>, std::string> ObjectFields::boolean(std::string_view field) const {
    const auto* value = present(field);
    if (value == nullptr) return std::nullopt;
    if (!value->is_bool()) return std::unexpected(invalid(field, "a boolean"));
    return value->get_bool();
}

std::expected<std::optional<std::string>, std::string> ObjectFields::string(std::string_view field) const {
    const auto* value = present(field);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return std::unexpected(invalid(field, "a string"));
    return std::string(value->get_string());
}

std::expected<std::optional<std::vector<std::string>>, std::string>
ObjectFields::strings(std::string_view field) const {
    const auto* value = present(field);
    if (value == nullptr) return std::nullopt;
    if (!value->is_array()) return std::unexpected(invalid(field, "a list of strings"));
    std::vector<std::string> out;
    for (const auto& item : value->get_array()) {
        // One wrong item fails the whole field: ["a", 1] is an error, not ["a"].
        if (!item.is_string()) return std::unexpected(invalid(field, "a list of strings"));
        out.emplace_back(item.get_string());
    }
    return out;
}

std::expected<std::optional<std::vector<const boost::json::object*>>, std::string>
ObjectFields::objects(std::string_view field) const {
    const auto* value = present(field);
    if (value == nullptr) return std::nullopt;
    if (!value->is_array()) return std::unexpected(invalid(field, "a list of maps"));
    std::vector<const boost::json::object*> out;
    for (const auto& item : value->get_array()) {
        if (!item.is_object()) return std::unexpected(invalid(field, "a list of maps"));
        // These pointers point into `object_`, so they stay valid only while the call's argument
        // object lives.
        out.push_back(&item.get_object());
    }
    return out;
}

} // namespace corvellan::shell::services
