#pragma once

#include <string>
#include <string_view>

namespace corvellan::platform {

// ASCII case, whatever the C library's locale: protocol words (schemes, header names, charset
// labels, directive names, hex digits, log levels) ignore the case of A to Z only, and a byte from
// 0x80 up is always itself.

[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] std::string ascii_lower(std::string_view text);

[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

[[nodiscard]] bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

} // namespace corvellan::platform
