// The Deflate64 decoder against a reference encoder: the bytes after the first are the content,
// compressed by zlib with the level, strategy and memory the first byte picks. A Deflate stream is
// a Deflate64 stream with the same meaning, except for length code 285 (258 in Deflate, a length
// with 16 extra bits in Deflate64), which an encoder emits only for a match of 258 bytes. Content
// without a repeat that long must therefore decode to itself, byte for byte.

#include "fuzz_check.hpp"
#include "platform/zip/deflate64.hpp"

#include <zlib.h>

#include <array>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using corvellan::fuzz::require;

constexpr std::size_t longest_deflate_match = 258;

// Whether some 258 bytes occur twice (overlapping or not): only then can an encoder use code 285.
CORVELLAN_FUZZ_UNGUIDED bool has_longest_match(std::span<const std::uint8_t> content) {
    if (content.size() <= longest_deflate_match) return false;
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    std::unordered_set<std::string_view> seen;
    for (std::size_t at = 0; at + longest_deflate_match <= text.size(); ++at)
        if (!seen.insert(text.substr(at, longest_deflate_match)).second) return true;
    return false;
}

std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> content, std::uint8_t settings) {
    constexpr std::array strategies{Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    z_stream stream{};
    const int level = settings % 10;
    const int strategy = strategies[(settings / 10) % strategies.size()];
    const int window_bits = 9 + (settings / 50) % 7; // 9..15: nearer distances with smaller windows
    require(deflateInit2(&stream, level, Z_DEFLATED, -window_bits, 8, strategy) == Z_OK, "zlib starts");
    std::vector<std::uint8_t> out(deflateBound(&stream, content.size()) + 16);
    stream.next_in = const_cast<Bytef*>(content.data());
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    require(deflate(&stream, Z_FINISH) == Z_STREAM_END, "zlib compresses in one go");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    const auto compressed = raw_deflate(content, data[0]);

    corvellan::platform::Deflate64Decoder decoder(compressed);
    std::vector<std::uint8_t> decoded;
    std::array<std::uint8_t, 4093> piece{}; // odd, so that copies straddle the pieces
    for (;;) {
        auto count = decoder.decode(piece);
        if (!count) break;
        decoded.insert(decoded.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*count));
        if (*count < piece.size()) {
            require(decoder.finished(), "a short piece comes only at the end");
            break;
        }
        if (decoded.size() > 4 * content.size() + 65536) break; // code 285 may repeat far more
    }
    if (has_longest_match(content)) return 0;
    require(decoder.finished(), "a Deflate stream without code 285 decodes to its end");
    require(std::equal(decoded.begin(), decoded.end(), content.begin(), content.end()),
            "a Deflate stream without code 285 decodes to its content");
    return 0;
}
