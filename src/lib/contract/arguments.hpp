#pragma once

#include "lib/contract/command.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvellan::lib {

// "invalid args `key` for command `name`: reason", the failure of an argument that cannot be used.
platform::Error invalid_args(const Call& call, std::string_view key, std::string_view reason);

// Reads one JSON argument of a call by its key. The error's message is the whole answer text:
// "invalid args `key` for command `name`: reason".
platform::Result<std::string> read_string_argument(const Call& call, std::string_view key);
platform::Result<bool> read_bool_argument(const Call& call, std::string_view key);
// A whole number from 0 to `max` (a resource or listener id); a JSON number written with a
// fraction part of zero counts.
platform::Result<std::uint64_t> read_unsigned_argument(const Call& call, std::string_view key,
                                                       std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
// The argument's JSON value whatever its type; it lives as long as the call's payload.
platform::Result<const boost::json::value*> read_value_argument(const Call& call, std::string_view key);
// The same, or null when the key is absent or the payload is raw bytes.
const boost::json::value* find_argument(const Call& call, std::string_view key);
// A JSON object, as it is.
platform::Result<boost::json::object> read_object_argument(const Call& call, std::string_view key);

// The same, chosen by the argument's type (std::string or bool).
template <class T> platform::Result<T> read_argument(const Call& call, std::string_view key) {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool>, "arguments are texts or booleans");
    if constexpr (std::is_same_v<T, std::string>)
        return read_string_argument(call, key);
    else
        return read_bool_argument(call, key);
}

// Reads a command's arguments in their declared order and stops at the first that cannot be read,
// so that only that one is named:
//   auto args = read_arguments<std::string, bool>(call, {"videoPath", "generateSrt"});
template <class... T>
platform::Result<std::tuple<T...>> read_arguments(const Call& call,
                                                  const std::array<std::string_view, sizeof...(T)>& keys) {
    std::tuple<std::optional<T>...> values;
    std::optional<platform::Error> error;
    const bool all_read = [&]<std::size_t... I>(std::index_sequence<I...>) {
        // && stops at the first argument that fails.
        return (... && [&] {
            auto value = read_argument<std::tuple_element_t<I, std::tuple<T...>>>(call, keys[I]);
            if (!value) {
                error = std::move(value.error());
                return false;
            }
            std::get<I>(values) = std::move(*value);
            return true;
        }());
    }
    (std::index_sequence_for<T...>{});
    if (!all_read) return platform::fail(std::move(*error));
    return std::apply([](auto&... value) { return std::tuple<T...>(std::move(*value)...); }, values);
}

} // namespace corvellan::lib
