/*
 * Decodes standard base64 strictly. It accepts only the "+" and "/" alphabet, a length that is a
 * multiple of four, and "=" only as the last one or two characters; whitespace or any other
 * character fails. Each group of four characters becomes three bytes, and the bytes that padding
 * stands for are checked and dropped at the end.
 */
#include "platform/text/base64.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace corvellan::platform {
namespace {

constexpr int not_a_digit = -1;

// Maps every byte value to its 6-bit digit value, or to not_a_digit; the table is built at compile
// time.
constexpr auto digit_values = [] {
    std::array<int, 256> values{};
    values.fill(not_a_digit);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return values;
}();

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    // "QQ==" counts 2 and "QUI=" counts 1; in "QQ=A" the inner '=' counts 1, and the loop then
    // refuses the text because that slot is the last character, not the '='.
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Only the last group's final padding positions may hold '=', and they must hold it.
            const bool pad_allowed = i + 4 == text.size() && j >= 4 - padding;
            int sextet = 0;
            if (c == '=') {
                if (!pad_allowed) return std::nullopt;
            } else {
                sextet = digit_values[static_cast<unsigned char>(c)];
                if (sextet == not_a_digit || pad_allowed) return std::nullopt;
            }
            // An '=' contributes six zero bits, so every group fills all 24 bits and yields three
            // bytes.
            group = (group << 6) | static_cast<std::uint32_t>(sextet);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    // The bytes that padding stands for hold the digits' left-over bits, which must be zero, or
    // "QR==" would read as "A" as well as "QQ==" does.
    const auto padded = std::span(out).last(padding);
    if (std::ranges::any_of(padded, [](std::uint8_t byte) { return byte != 0; })) return std::nullopt;
    out.resize(out.size() - padding);
    return out;
}

} // namespace corvellan::platform
