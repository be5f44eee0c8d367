#pragma once

// Compares JSON values that have been through a text and Boost.JSON's reader again.

#include "fuzz_check.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace corvellan::fuzz {

// Equal values, object members in the same order. Boost.JSON 1.81 reads a number only to within a
// few units in its last place, so a double written in full may read back a little off.
CORVELLAN_FUZZ_UNGUIDED inline bool same_json(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() && b.is_double()) {
        const double x = a.get_double(), y = b.get_double();
        return x == y || std::abs(x - y) <= 1e-14 * std::max(std::abs(x), std::abs(y));
    }
    if (a.is_array() && b.is_array()) {
        const auto &x = a.get_array(), &y = b.get_array();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const auto& p, const auto& q) { return same_json(p, q); });
    }
    if (a.is_object() && b.is_object()) {
        const auto &x = a.get_object(), &y = b.get_object();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            return p.key() == q.key() && same_json(p.value(), q.value());
        });
    }
    return a == b;
}

// The whole number at most `max` that a page's argument holds, as the program's readers take it:
// a non-negative integer, or a double that is one exactly; nothing otherwise.
CORVELLAN_FUZZ_UNGUIDED inline std::optional<std::uint64_t> whole_number(const boost::json::value* value,
                                                                         std::uint64_t max) {
    if (!value) return std::nullopt;
    if (value->is_uint64()) return value->get_uint64() <= max ? std::optional(value->get_uint64()) : std::nullopt;
    if (value->is_int64())
        return value->get_int64() >= 0 && static_cast<std::uint64_t>(value->get_int64()) <= max
                   ? std::optional(static_cast<std::uint64_t>(value->get_int64()))
                   : std::nullopt;
    if (!value->is_double()) return std::nullopt;
    const double d = value->get_double();
    // 2^64 itself is not a 64-bit number, though `max` rounds up to it as a double.
    if (!(d >= 0) || d >= 18446744073709551616.0 || d != static_cast<double>(static_cast<std::uint64_t>(d)))
        return std::nullopt;
    const auto whole = static_cast<std::uint64_t>(d);
    return whole <= max ? std::optional(whole) : std::nullopt;
}

} // namespace corvellan::fuzz
