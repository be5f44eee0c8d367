/*
 * Computes SHA-256 with OpenSSL's one-shot EVP_Digest and spells the result as lower-case
 * hexadecimal, high nibble first.
 */
#include "platform/digest/sha256.hpp"

#include <openssl/evp.h>

#include <array>

namespace corvellan::platform {

Result<std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 is not available");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Byte 0xA7 gives 'a' then '7', so the 32 digest bytes give 64 characters.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

} // namespace corvellan::platform
