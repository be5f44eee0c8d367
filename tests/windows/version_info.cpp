/*
 * Parses a version resource recursively. read_block reads one block's header (total length, value
 * length, type), its NUL-terminated UTF-16 key and its value, then reads children until the
 * block's end. Each of these parts starts on a 4-byte boundary. narrow turns UTF-16 into ASCII,
 * writing '?' for any unit of 0x80 or above.
 */
#include "version_info.hpp"

#include "pe_image.hpp"

#include <stdexcept>

namespace corvellan::windows_test {
namespace {

// Rounds up to a multiple of 4: 13 gives 16, 16 stays 16.
std::size_t aligned4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::string narrow(std::span<const std::uint8_t> utf16) {
    std::string text;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const std::uint16_t unit = read_le16(utf16, i);
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

VersionBlock read_block(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t& end) {
    const std::size_t length = read_le16(bytes, start);
    const std::size_t value_length = read_le16(bytes, start + 2);
    end = start + length;
    // A block needs at least its 6-byte header and must not run past the buffer.
    if (length < 6 || end > bytes.size()) throw std::runtime_error("version block past its parent");

    VersionBlock block;
    block.is_text = read_le16(bytes, start + 4) == 1;
    std::size_t at = start + 6;
    while (read_le16(bytes, at) != 0) at += 2;
    block.key = narrow(bytes.subspan(start + 6, at - (start + 6)));
    at = aligned4(at + 2);

    // A text's length counts UTF-16 units, binary data's counts bytes.
    const std::size_t value_bytes = block.is_text ? 2 * value_length : value_length;
    if (at + value_bytes > end) throw std::runtime_error("version value past its block");
    block.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + value_bytes));
    at = aligned4(at + value_bytes);

    // Whatever lies between the value and the block's end is read as children, each starting at
    // the next 4-byte boundary.
    while (at < end) {
        std::size_t child_end = 0;
        block.children.push_back(read_block(bytes, at, child_end));
        at = aligned4(child_end);
    }
    return block;
}

} // namespace

std::string VersionBlock::text() const {
    std::string narrowed = narrow(value);
    while (!narrowed.empty() && narrowed.back() == '\0') narrowed.pop_back();
    return narrowed;
}

VersionBlock read_version_info(std::span<const std::uint8_t> resource) {
    std::size_t end = 0;
    return read_block(resource, 0, end);
}

} // namespace corvellan::windows_test
