#pragma once

#include "platform/error/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvellan::platform {

// A decoder for Deflate64 (ZIP method 9), the variant of Deflate with a 64 KiB window, length code
// 285 carrying 16 extra bits and distance codes 30 and 31. zlib does not read it, so it lives here.
// The whole compressed stream is in memory; decoding pauses only when the output is full, so an
// entry can be streamed out in small pieces.
class Deflate64Decoder {
public:
    explicit Deflate64Decoder(std::span<const std::uint8_t> input);

    // Writes up to output.size() decoded bytes and answers how many. Fewer than asked only at the
    // end of the stream, after which finished() is true and every call answers 0.
    Result<std::size_t> decode(std::span<std::uint8_t> output);
    [[nodiscard]] bool finished() const { return state_ == State::Done; }

    static constexpr int max_code_bits = 15;
    static constexpr int fast_bits = 10;

    // A canonical Huffman code: a direct table for codes up to fast_bits long, and the counts and
    // sorted symbols that decode the longer ones bit by bit.
    struct Huffman {
        struct Fast {
            std::uint16_t symbol = 0;
            std::uint8_t length = 0; // 0: the code is longer than fast_bits (or unused)
        };
        std::array<Fast, 1U << fast_bits> fast{};
        std::array<std::uint16_t, max_code_bits + 1> count{};
        std::array<std::uint16_t, 320> symbol{};
        bool empty = true;
    };

private:
    enum class State { BlockHeader, Stored, Codes, Done };

    class Bits {
    public:
        explicit Bits(std::span<const std::uint8_t> input) : input_(input) {}
        // The next n (at most 32) bits without taking them; missing input reads as zeros.
        std::uint32_t peek(int n);
        // Takes n bits; false when the input holds fewer.
        bool skip(int n);
        bool take(int n, std::uint32_t& value);
        void align_to_byte() { skip(available_ % 8); }

    private:
        void refill();
        std::span<const std::uint8_t> input_;
        std::size_t next_ = 0;
        std::uint64_t buffer_ = 0;
        int available_ = 0;
    };

    Result<void> read_block_header();
    Result<void> read_dynamic_tables();
    Result<int> decode_symbol(const Huffman& code);
    void put(std::uint8_t byte, std::span<std::uint8_t> output, std::size_t& written);

    Bits bits_;
    State state_ = State::BlockHeader;
    bool last_block_ = false;
    std::uint32_t stored_left_ = 0;
    std::uint32_t copy_left_ = 0;
    std::uint32_t copy_distance_ = 0;
    std::uint64_t total_out_ = 0;
    Huffman lengths_;
    Huffman distances_;
    std::array<std::uint8_t, 65536> window_{};
    std::uint32_t window_pos_ = 0;
};

} // namespace corvellan::platform
