#pragma once

// Reads one decoded stream to its end the way the installer does, in pieces, and checks the
// reading contract on the way: no piece larger than asked, a clean end only once, and a failure
// that stays a failure (reading on after it never looks like a clean end).

#include "fuzz_check.hpp"
#include "platform/error/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvellan::fuzz {

// Output beyond this is not read: a small input may legitimately expand a thousandfold, and the
// contract shows itself long before.
inline constexpr std::size_t max_decoded_bytes = std::size_t{16} << 20;

struct StreamEnd {
    bool clean = false;
    std::size_t decoded = 0;
    std::uint32_t crc32 = 0;
};

// Whether a failed read must fail again when reading goes on: the entry reader promises it; a bare
// decoder is dropped after its first failure and promises nothing.
enum class AfterFailure { FailsAgain, Unspecified };

// `read(buffer)` answers a platform::Result<std::size_t>; `crc(previous, bytes)` extends a CRC-32.
template <class Read, class Crc> StreamEnd read_to_end(Read&& read, Crc&& crc, AfterFailure after_failure) {
    // Uneven piece sizes reach the decoders' refill paths that a fixed size would miss.
    static constexpr std::array<std::size_t, 5> piece_sizes{8192, 1, 13, 65536, 4096};
    static std::vector<std::uint8_t> buffer(65536);
    StreamEnd end;
    for (std::size_t piece = 0;; ++piece) {
        if (end.decoded >= max_decoded_bytes) return end;
        const std::span<std::uint8_t> into(buffer.data(), piece_sizes[piece % piece_sizes.size()]);
        auto count = read(into);
        if (!count) {
            if (after_failure == AfterFailure::Unspecified) return end;
            auto again = read(into);
            require(!again.has_value(), "after a failure the next read fails too, never a clean end");
            return end;
        }
        require(*count <= into.size(), "a read never answers more than it was given room for");
        if (*count == 0) {
            end.clean = true;
            auto after = read(into);
            require(after.has_value() && *after == 0, "after the end every read answers 0");
            return end;
        }
        end.crc32 = crc(end.crc32, std::span<const std::uint8_t>(into.data(), *count));
        end.decoded += *count;
    }
}

} // namespace corvellan::fuzz
