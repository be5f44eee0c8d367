#pragma once

#include "platform/error/error.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace corvellan::platform {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits. Fails only when the
// cryptography library cannot compute it.
Result<std::string> sha256_hex(std::span<const std::uint8_t> bytes);

} // namespace corvellan::platform
