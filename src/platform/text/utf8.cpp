/*
 * Encodes, validates, decodes and trims UTF-8 held in strings and string views, working only on
 * byte offsets with no shared state. scan_utf8 checks each sequence against Unicode's well-formed
 * ranges, and is_valid_utf8 and to_utf8_lossy are built on it. decode_utf8_at reads a character
 * more loosely, by lead byte and continuation bits. Trimming uses decode_utf8_at to find
 * White_Space at either end.
 */
#include "platform/text/utf8.hpp"

#include <cstdint>

namespace corvellan::platform {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// A continuation byte has the bit pattern 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length in bytes of the White_Space character at `at`, or 0 when the character there is not one.
std::size_t white_space_length(std::string_view text, std::size_t at) {
    const auto character = decode_utf8_at(text, at);
    return is_unicode_white_space(character.code_point) ? character.length : 0;
}

// The start of the character that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
    // Needs end > 0. It steps back over at most three continuation bytes, the most one sequence
    // has. Example: for "a" then E2 80 83 with end 4, at moves 3→2→1 and 1 is returned.
    std::size_t at = end - 1;
    while (at > 0 && end - at < 4 && is_continuation(text[at])) --at;
    return at;
}

} // namespace

void append_utf8(std::string& out, char32_t code_point) {
    const auto cp = static_cast<std::uint32_t>(code_point);
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Utf8Sequence scan_utf8(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return {1, true};
    // The sequence's length and the range its second byte must lie in; the later bytes lie in 80..BF.
    struct Lead {
        std::size_t length;
        unsigned char low, high;
    };
    Lead form{};
    // C0 and C1 could only start overlong two-byte forms and F5..FF nothing Unicode allows, so
    // they reach the last branch as one invalid byte. E0 and F0 narrow the second byte to shut out
    // overlong three- and four-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        form = {2, 0x80, 0xBF};
    else if (lead == 0xE0)
        form = {3, 0xA0, 0xBF};
    else if (lead == 0xED)
        form = {3, 0x80, 0x9F}; // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF)
        form = {3, 0x80, 0xBF};
    else if (lead == 0xF0)
        form = {4, 0x90, 0xBF};
    else if (lead >= 0xF1 && lead <= 0xF3)
        form = {4, 0x80, 0xBF};
    else if (lead == 0xF4)
        form = {4, 0x80, 0x8F}; // nothing above U+10FFFF
    else
        return {1, false};
    // On a missing or out-of-range byte the answer is the k bytes read so far. Example: E2 82 41
    // gives {2, false}, and the caller resumes at the 41.
    for (std::size_t k = 1; k < form.length; ++k) {
        if (at + k >= bytes.size()) return {k, false};
        const auto byte = static_cast<unsigned char>(bytes[at + k]);
        const bool in_range = k == 1 ? byte >= form.low && byte <= form.high : byte >= 0x80 && byte <= 0xBF;
        if (!in_range) return {k, false};
    }
    return {form.length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = scan_utf8(bytes, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto sequence = scan_utf8(bytes, i);
        if (sequence.valid)
            out.append(bytes.substr(i, sequence.length));
        else
            out += replacement;
        i += sequence.length;
    }
    return out;
}

Utf8Character decode_utf8_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // A cut-off sequence or a byte with no lead pattern returns that byte as its own code point,
    // one byte long.
    if (length == 1 || at + length > text.size()) return {lead, 1};
    // 0x7F >> length keeps the lead's payload bits: 0x1F, 0x0F or 0x07. Example: E2 82 AC gives
    // 0x02, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {code_point, length};
}

std::size_t floor_to_character_boundary(std::string_view text, std::size_t at) {
    // Offsets at or past the end clamp to the size. Otherwise it steps back over continuation
    // bytes with no limit.
    if (at >= text.size()) return text.size();
    while (at > 0 && is_continuation(text[at])) --at;
    return at;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto length = white_space_length(text, begin);
        if (length == 0) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto start = previous_start(text, end);
        // A trailing character counts only when the character decoded at its start reaches exactly
        // to `end`. A shorter read means those bytes do not form one character there, and trimming
        // stops.
        if (white_space_length(text, start) != end - start) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace corvellan::platform
