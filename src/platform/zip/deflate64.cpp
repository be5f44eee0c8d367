/*
 * Decodes a Deflate64 stream held wholly in memory into output pieces whose size the caller
 * chooses. decode runs a state machine over block header, stored bytes and Huffman-coded symbols.
 * It keeps any pending back-reference in copy_left_ and copy_distance_, so it can stop when the
 * output is full and resume in the middle of a copy on the next call. build makes the Huffman
 * tables from the fixed lengths or from those read_dynamic_tables reads. decode_symbol reads a
 * table through its direct table, falling back to bit-by-bit decoding. Every output byte also goes
 * into a 64 KiB circular window that back-references copy from.
 */
#include "platform/zip/deflate64.hpp"

#include <algorithm>

namespace corvellan::platform {
namespace {

using Huffman = Deflate64Decoder::Huffman;
constexpr int max_bits = Deflate64Decoder::max_code_bits;
constexpr int fast_bits = Deflate64Decoder::fast_bits;

// Length codes 257..285; in Deflate64 code 285 is a base of 3 with 16 extra bits, not 258.
constexpr std::array<std::uint16_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0..31; 30 and 31 reach back up to 65536 bytes.
constexpr std::array<std::uint32_t, 32> distance_base{
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header lists the 3-bit lengths of the code-length alphabet's
// symbols 0..18.
constexpr std::array<std::uint8_t, 19> code_length_order{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

// Each decoding failure goes through this, so its message names the archive format and the method.
Error corrupt(std::string_view what) {
    return Error("invalid Zip archive: corrupt Deflate64 data (" + std::string(what) + ")");
}

// Example: reverse_bits(0b110, 3) gives 0b011.
std::uint32_t reverse_bits(std::uint32_t code, int length) {
    std::uint32_t out = 0;
    for (int i = 0; i < length; ++i) {
        out = (out << 1) | (code & 1U);
        code >>= 1;
    }
    return out;
}

// Builds a canonical code from code lengths. An over-subscribed set is corrupt; an incomplete one is
// accepted only in the single-code form that encoders emit for a block with one distance, as zlib
// does. `allow_incomplete` is false for the code-length code, which must always be complete.
bool build(Huffman& code, std::span<const std::uint8_t> lengths, bool allow_incomplete) {
    code = Huffman{};
    for (auto length : lengths) ++code.count[length];
    // Symbols of length 0 are unused, so they are dropped from the counts.
    code.count[0] = 0;
    int max_length = 0;
    int left = 1;
    for (int length = 1; length <= max_bits; ++length) {
        // `left` is how many codes of this length are still free. It doubles with each added bit
        // and drops by the codes used. Example: lengths {1, 2, 2} take it to 1, then 0, a complete
        // code. {1, 1, 1} takes it to -1, over-subscribed.
        left = (left << 1) - code.count[length];
        if (left < 0) return false;
        if (code.count[length] != 0) max_length = length;
    }
    // An all-zero set leaves `empty` true, so decode_symbol refuses any read from this table.
    if (max_length == 0) return true; // no codes: any use of this table is an error
    // The single-code form is one code of length 1. It leaves `left` at 1 after length 1, doubling
    // after that, and it passes here only when allow_incomplete is set.
    if (left > 0 && (!allow_incomplete || max_length != 1)) return false;
    code.empty = false;

    // offset[length] is where the symbols of that length begin in code.symbol, which ends up
    // sorted by length and then by symbol value.
    std::array<std::uint16_t, max_bits + 2> offset{};
    for (int length = 1; length <= max_bits; ++length) offset[length + 1] = offset[length] + code.count[length];
    std::array<std::uint32_t, max_bits + 1> next_code{};
    std::uint32_t value = 0;
    // Each length's first code is the previous length's first code plus that length's count,
    // shifted one bit left. Example: lengths A=2, B=1, C=3, D=3 give B=0, A=10, C=110, D=111.
    for (int length = 2; length <= max_bits; ++length) {
        value = (value + code.count[length - 1]) << 1;
        next_code[length] = value;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) continue;
        code.symbol[offset[length]++] = static_cast<std::uint16_t>(symbol);
        const std::uint32_t assigned = next_code[length]++;
        if (length > fast_bits) continue;
        // The stream carries a code's bits from its most significant one, and the bit reader hands
        // them out least significant first, so the table is indexed by the reversed code.
        for (std::uint32_t index = reverse_bits(assigned, length); index < (1U << fast_bits); index += 1U << length) {
            code.fast[index] = {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(length)};
        }
    }
    return true;
}

const Huffman& fixed_lengths() {
    // Built once, on first use. The lengths 8, 9, 7 and 8 over the four symbol ranges make a
    // complete 288-symbol code: 144/256 + 112/512 + 24/128 + 8/256 = 1.
    static const Huffman code = [] {
        std::array<std::uint8_t, 288> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        Huffman built;
        build(built, lengths, false);
        return built;
    }();
    return code;
}

const Huffman& fixed_distances() {
    // Thirty-two 5-bit codes fill the 5-bit space exactly.
    static const Huffman code = [] {
        std::array<std::uint8_t, 32> lengths{};
        lengths.fill(5);
        Huffman built;
        build(built, lengths, false);
        return built;
    }();
    return code;
}

} // namespace

void Deflate64Decoder::Bits::refill() {
    // Bytes enter above the bits already held, least significant first. Stopping once more than 56
    // bits are held keeps the 64-bit buffer from overflowing. After a refill at least 57 bits are
    // held unless the input ran out.
    while (available_ <= 56 && next_ < input_.size()) {
        buffer_ |= static_cast<std::uint64_t>(input_[next_++]) << available_;
        available_ += 8;
    }
}

std::uint32_t Deflate64Decoder::Bits::peek(int n) {
    if (available_ < n) refill();
    // Bits past the input's end read as zeros. skip must therefore check available_ on its own
    // before anything counts as taken.
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
}

bool Deflate64Decoder::Bits::skip(int n) {
    if (available_ < n) refill();
    if (available_ < n) return false;
    buffer_ >>= n;
    available_ -= n;
    return true;
}

bool Deflate64Decoder::Bits::take(int n, std::uint32_t& value) {
    value = peek(n);
    return skip(n);
}

Deflate64Decoder::Deflate64Decoder(std::span<const std::uint8_t> input) : bits_(input) {}

Result<int> Deflate64Decoder::decode_symbol(const Huffman& code) {
    if (code.empty) return fail(corrupt("unused code"));
    // Peeking 15 bits may run past the input's end. Only the bits that skip then takes have to
    // exist.
    const std::uint32_t peeked = bits_.peek(max_bits);
    const auto& fast = code.fast[peeked & ((1U << fast_bits) - 1)];
    if (fast.length != 0) {
        if (!bits_.skip(fast.length)) return fail(corrupt("truncated"));
        return fast.symbol;
    }
    // Canonical decoding, one bit at a time, for the codes longer than the direct table.
    int value = 0;
    int first = 0;
    int index = 0;
    // `first` is the first code of the current length, and `index` is where its symbols start in
    // code.symbol. A code below first + count has this length. The code's bits come from peeked's
    // low end, most significant first.
    for (int length = 1; length <= max_bits; ++length) {
        value |= static_cast<int>((peeked >> (length - 1)) & 1U);
        const int count = code.count[length];
        if (value - count < first) {
            if (!bits_.skip(length)) return fail(corrupt("truncated"));
            return code.symbol[index + (value - first)];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    // Reached when no length matches, as for the free codes of an incomplete single-code table.
    return fail(corrupt("invalid code"));
}

Result<void> Deflate64Decoder::read_dynamic_tables() {
    std::uint32_t literal_count = 0;
    std::uint32_t distance_count = 0;
    std::uint32_t code_length_count = 0;
    if (!bits_.take(5, literal_count) || !bits_.take(5, distance_count) || !bits_.take(4, code_length_count))
        return fail(corrupt("truncated"));
    // The counts are HLIT+257 literal/length lengths, HDIST+1 distance lengths and HCLEN+4
    // code-length lengths.
    literal_count += 257;
    distance_count += 1;
    code_length_count += 4;
    // distance_count is at most 32 from its 5 bits. With this check, `lengths` has room for both
    // counts at their largest.
    if (literal_count > 286) return fail(corrupt("too many length codes"));

    std::array<std::uint8_t, 19> code_length_lengths{};
    for (std::uint32_t i = 0; i < code_length_count; ++i) {
        std::uint32_t length = 0;
        if (!bits_.take(3, length)) return fail(corrupt("truncated"));
        // Code-length symbols not listed keep length 0.
        code_length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(length);
    }
    Huffman code_lengths;
    if (!build(code_lengths, code_length_lengths, false)) return fail(corrupt("invalid code lengths code"));

    std::array<std::uint8_t, 286 + 32> lengths{};
    std::uint32_t filled = 0;
    while (filled < literal_count + distance_count) {
        auto symbol = decode_symbol(code_lengths);
        if (!symbol) return fail(symbol.error());
        if (*symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(*symbol);
            continue;
        }
        // Symbol 16 repeats the previous length 3..6 times. Symbol 17 writes zeros 3..10 times,
        // and 18 writes zeros 11..138 times, with `repeated` left at 0. A run may cross from the
        // literal lengths into the distance lengths.
        std::uint8_t repeated = 0;
        std::uint32_t repeat = 0;
        if (*symbol == 16) {
            if (filled == 0) return fail(corrupt("repeat with no previous length"));
            repeated = lengths[filled - 1];
            if (!bits_.take(2, repeat)) return fail(corrupt("truncated"));
            repeat += 3;
        } else if (*symbol == 17) {
            if (!bits_.take(3, repeat)) return fail(corrupt("truncated"));
            repeat += 3;
        } else {
            if (!bits_.take(7, repeat)) return fail(corrupt("truncated"));
            repeat += 11;
        }
        if (filled + repeat > literal_count + distance_count) return fail(corrupt("too many code lengths"));
        while (repeat-- > 0) lengths[filled++] = repeated;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) return fail(corrupt("no end-of-block code"));
    const std::span<const std::uint8_t> all(lengths.data(), filled);
    if (!build(lengths_, all.first(literal_count), true)) return fail(corrupt("invalid literal/length code"));
    if (!build(distances_, all.subspan(literal_count), true)) return fail(corrupt("invalid distance code"));
    return {};
}

Result<void> Deflate64Decoder::read_block_header() {
    std::uint32_t last = 0;
    std::uint32_t type = 0;
    if (!bits_.take(1, last) || !bits_.take(2, type)) return fail(corrupt("truncated"));
    last_block_ = last != 0;
    switch (type) {
    case 0: {
        // A stored block starts on a byte boundary. Its length and the ones' complement of the
        // length follow. Example: a length of 0x0005 needs 0xFFFA.
        bits_.align_to_byte();
        std::uint32_t length = 0;
        std::uint32_t complement = 0;
        if (!bits_.take(16, length) || !bits_.take(16, complement)) return fail(corrupt("truncated"));
        if ((length ^ 0xFFFFU) != complement) return fail(corrupt("stored block length"));
        stored_left_ = length;
        state_ = State::Stored;
        return {};
    }
    case 1:
        // The fixed tables are copied into the members that decode reads.
        lengths_ = fixed_lengths();
        distances_ = fixed_distances();
        state_ = State::Codes;
        return {};
    case 2:
        if (auto tables = read_dynamic_tables(); !tables) return tables;
        state_ = State::Codes;
        return {};
    default:
        return fail(corrupt("invalid block type"));
    }
}

void Deflate64Decoder::put(std::uint8_t byte, std::span<std::uint8_t> output, std::size_t& written) {
    window_[window_pos_] = byte;
    // The mask wraps the position at 65536, the window's size.
    window_pos_ = (window_pos_ + 1) & 0xFFFFU;
    output[written++] = byte;
    ++total_out_;
}

Result<std::size_t> Deflate64Decoder::decode(std::span<std::uint8_t> output) {
    std::size_t written = 0;
    while (written < output.size()) {
        if (copy_left_ > 0) {
            // The unsigned subtraction wraps and the mask brings it back into the window. A
            // distance of 65536 reads the slot about to be overwritten, which holds the byte
            // written 65536 positions earlier. Each byte is put before the next is read, so
            // distance 1 with length 5 repeats one byte five times.
            const std::uint32_t from = window_pos_ - copy_distance_;
            put(window_[from & 0xFFFFU], output, written);
            --copy_left_;
            continue;
        }
        switch (state_) {
        case State::Done:
            // Returning the count so far is how fewer bytes than asked signal the end.
            return written;
        case State::BlockHeader:
            if (auto header = read_block_header(); !header) return fail(header.error());
            break;
        case State::Stored:
            if (stored_left_ == 0) {
                state_ = last_block_ ? State::Done : State::BlockHeader;
                break;
            }
            {
                std::uint32_t byte = 0;
                if (!bits_.take(8, byte)) return fail(corrupt("truncated"));
                put(static_cast<std::uint8_t>(byte), output, written);
                --stored_left_;
            }
            break;
        case State::Codes: {
            auto symbol = decode_symbol(lengths_);
            if (!symbol) return fail(symbol.error());
            if (*symbol < 256) {
                put(static_cast<std::uint8_t>(*symbol), output, written);
                break;
            }
            if (*symbol == 256) {
                state_ = last_block_ ? State::Done : State::BlockHeader;
                break;
            }
            const auto length_index = static_cast<std::size_t>(*symbol - 257);
            // Symbols 286 and 287 exist only in the fixed code and carry no length.
            if (length_index >= length_base.size()) return fail(corrupt("invalid length code"));
            std::uint32_t extra = 0;
            if (!bits_.take(length_extra[length_index], extra)) return fail(corrupt("truncated"));
            // Example: code 285 with extra 0xFFFF gives 3 + 65535 = 65538.
            const std::uint32_t length = length_base[length_index] + extra;

            auto distance_symbol = decode_symbol(distances_);
            if (!distance_symbol) return fail(distance_symbol.error());
            const auto distance_index = static_cast<std::size_t>(*distance_symbol);
            if (distance_index >= distance_base.size()) return fail(corrupt("invalid distance code"));
            if (!bits_.take(distance_extra[distance_index], extra)) return fail(corrupt("truncated"));
            const std::uint32_t distance = distance_base[distance_index] + extra;
            // A reference may not reach before the first output byte. total_out_ counts output
            // across all blocks and calls.
            if (distance > total_out_) return fail(corrupt("distance too far back"));
            // The copy runs at the top of the loop, one byte per turn, so it can span several
            // calls.
            copy_left_ = length;
            copy_distance_ = distance;
            break;
        }
        }
    }
    return written;
}

} // namespace corvellan::platform
