#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvellan::platform {

// Standard base64 (RFC 4648's "+/" alphabet) with its padding, read only in its canonical form:
// whole groups of four, "=" only to pad the last one, and the bits that padding leaves over all
// zero, so that one byte sequence has exactly one text. Anything else, a line break or a byte from
// 0x80 up included, gives nothing.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace corvellan::platform
