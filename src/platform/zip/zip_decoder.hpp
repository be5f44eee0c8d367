#pragma once

#include "platform/error/error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace corvellan::platform {

// Turns one entry's compressed bytes, held in memory, into its content, a piece at a time.
class ZipDecoder {
public:
    virtual ~ZipDecoder() = default;

    // Writes up to output.size() bytes and answers how many; fewer only once the stream has ended.
    virtual Result<std::size_t> decode(std::span<std::uint8_t> output) = 0;
    [[nodiscard]] virtual bool finished() const = 0;
};

// The ZIP compression methods this reader decodes.
namespace zip_method {
inline constexpr std::uint16_t stored = 0;
inline constexpr std::uint16_t deflate = 8;
inline constexpr std::uint16_t deflate64 = 9;
inline constexpr std::uint16_t bzip2 = 12;
inline constexpr std::uint16_t lzma = 14;
inline constexpr std::uint16_t zstd = 93;
inline constexpr std::uint16_t xz = 95;
} // namespace zip_method

[[nodiscard]] bool is_supported_zip_method(std::uint16_t method);

// A decoder for the method over `compressed`, which must outlive it. `uncompressed_size` is the
// recorded size of the content (LZMA needs it; it also bounds the dictionary). Fails for an
// unsupported method or a malformed stream header.
Result<std::unique_ptr<ZipDecoder>> make_zip_decoder(std::uint16_t method, std::span<const std::uint8_t> compressed,
                                                     std::uint64_t uncompressed_size);

} // namespace corvellan::platform
