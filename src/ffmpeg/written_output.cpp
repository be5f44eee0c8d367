#include "ffmpeg/written_output.hpp"

#include "platform/os/paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

namespace corvellan::ffmpeg {
namespace {

using platform::fail;

constexpr std::uint64_t box_header_length = 8;
// A box whose 32-bit length is 1 gives its length in the 64 bits after its type.
constexpr std::uint64_t large_box_header_length = 16;

std::uint64_t big_endian(std::span<const unsigned char> bytes) {
    std::uint64_t value = 0;
    for (const unsigned char byte : bytes) value = (value << 8U) | byte;
    return value;
}

// A box type as text for the log; what is not printable ASCII shows as '?'.
std::string box_type(std::span<const unsigned char> type) {
    std::string text;
    for (const unsigned char byte : type) text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    return text;
}

platform::Error about(const std::filesystem::path& path, platform::Error cause) {
    return std::move(cause).add_context(fmt::format("{} is unusable", platform::path_to_display_text(path)));
}

platform::Result<std::uint64_t> written_size(const std::filesystem::path& path) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (code) return fail(about(path, platform::Error::from_system(code)));
    if (!std::filesystem::is_regular_file(status)) return fail(about(path, platform::Error("not a regular file")));
    const auto size = std::filesystem::file_size(path, code);
    if (code) return fail(about(path, platform::Error::from_system(code)));
    if (size == 0) return fail(about(path, platform::Error("empty")));
    return size;
}

} // namespace

platform::Result<void> check_written_file(const std::filesystem::path& path) {
    if (auto size = written_size(path); !size) return platform::propagate(size);
    return {};
}

platform::Result<void> check_written_mp4(const std::filesystem::path& path) {
    auto size = written_size(path);
    if (!size) return platform::propagate(size);
    const auto broken = [&path](std::string why) { return fail(about(path, platform::Error(std::move(why)))); };
    // A regular file, tested above, so the stream cannot block or meet a folder; it reports a read
    // error by its state, not by an exception.
    std::ifstream in(path, std::ios::binary);
    if (!in) return broken("cannot be read back");

    bool indexed = false;
    for (std::uint64_t offset = 0; offset < *size;) {
        const std::uint64_t left = *size - offset;
        if (left < box_header_length) return broken(fmt::format("{} stray bytes after the last box", left));
        std::array<unsigned char, large_box_header_length> header{};
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(header.data()),
                static_cast<std::streamsize>(std::min<std::uint64_t>(left, header.size())));
        if (!in) return broken("cannot be read back");

        const auto type = box_type(std::span(header).subspan(4, 4));
        std::uint64_t length = big_endian(std::span(header).first(4));
        std::uint64_t header_length = box_header_length;
        if (length == 1) {
            if (left < large_box_header_length)
                return broken(fmt::format("the '{}' box at byte {} is cut off in its header", type, offset));
            length = big_endian(std::span(header).subspan(8, 8));
            header_length = large_box_header_length;
        } else if (length == 0) {
            // Runs to the end of the file: what FFmpeg leaves when it never came back to give the
            // media data its length.
            length = left;
        }
        if (length < header_length)
            return broken(
                fmt::format("the '{}' box at byte {} claims {} bytes, less than its header", type, offset, length));
        if (length > left)
            return broken(
                fmt::format("the '{}' box at byte {} runs {} bytes past the end", type, offset, length - left));
        if (type == "moov") indexed = true;
        offset += length;
    }
    if (!indexed) return broken("no 'moov' box: the index was never written");
    return {};
}

} // namespace corvellan::ffmpeg
