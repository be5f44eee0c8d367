#pragma once

// Compares JSON values that have been through a text and Boost.JSON's reader again.

#include "fuzz_check.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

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

} // namespace corvellan::fuzz
