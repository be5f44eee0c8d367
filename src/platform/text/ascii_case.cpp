/*
 * Builds the string forms on the single-character ascii_lower, so every byte outside A to Z,
 * including those from 0x80 up, passes through unchanged.
 */
#include "platform/text/ascii_case.hpp"

#include <algorithm>

namespace corvellan::platform {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // ranges::equal also compares the lengths, so strings of different sizes never match.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

} // namespace corvellan::platform
