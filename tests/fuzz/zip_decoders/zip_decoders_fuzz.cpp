// Each decompressor of the ZIP reader alone, over any stream: the first byte picks the method,
// the next eight give the recorded size (little-endian), the rest is the compressed data. A
// decoder writes fewer bytes than asked only at the end of its stream, then stays finished.

#include "entry_reading.hpp"
#include "fuzz_check.hpp"
#include "platform/zip/zip_decoder.hpp"

#include <array>

namespace {

using corvellan::fuzz::require;
namespace method = corvellan::platform::zip_method;

constexpr std::array methods{method::stored, method::deflate, method::deflate64, method::bzip2,
                             method::lzma,   method::zstd,    method::xz};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint16_t chosen = methods[data[0] % methods.size()];
    std::uint64_t recorded_size = 0;
    for (int i = 8; i >= 1; --i) recorded_size = recorded_size << 8 | data[i];
    auto decoder = corvellan::platform::make_zip_decoder(chosen, {data + 9, size - 9}, recorded_size);
    if (!decoder) return 0;

    const auto read = [&](std::span<std::uint8_t> into) -> corvellan::platform::Result<std::size_t> {
        auto count = (*decoder)->decode(into);
        if (!count) return count;
        if (*count < into.size()) require((*decoder)->finished(), "a short piece comes only at the end of the stream");
        return count;
    };
    corvellan::fuzz::read_to_end(
        read, [](std::uint32_t crc, std::span<const std::uint8_t>) { return crc; },
        corvellan::fuzz::AfterFailure::Unspecified);
    return 0;
}
