/*
 * Reads a ZIP archive held in memory by finding the end-of-central-directory record, following a
 * Zip64 locator when there is one, and walking the central directory into ZipEntry values. Each
 * entry's offset is corrected for any bytes in front of the archive. Entry names become UTF-8
 * through the UTF-8 flag, an Info-ZIP Unicode path field, or code page 437. open_entry checks the
 * entry's local header, slices its compressed bytes from the same span and hands them to a
 * decoder. ZipEntryReader then pulls output through that decoder, keeping a running size and
 * CRC-32 that are compared with the central directory when the decoder finishes.
 */
#include "platform/zip/zip_reader.hpp"

#include "platform/text/utf8.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <limits>
#include <optional>

namespace corvellan::platform {
namespace {

constexpr std::uint32_t end_of_central_directory_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t unicode_path_extra_id = 0x7075;
constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_strong_encryption = 0x0040;
constexpr std::uint16_t flag_utf8 = 0x0800;
constexpr std::uint16_t method_aes = 99;

// Every format fault carries this prefix, which the header promises to callers; multi-volume
// refusals use the "unsupported" prefix instead.
Error invalid(std::string_view what) { return Error("invalid Zip archive: " + std::string(what)); }

// Little-endian reads within bounds that the callers have checked.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The low byte comes first; both bytes promote to int before the shift, so nothing is lost
    // before the cast.
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8U));
}
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16(bytes, at)) | (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16U);
}
std::uint64_t u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32(bytes, at)) | (static_cast<std::uint64_t>(u32(bytes, at + 4)) << 32U);
}

// Checks at before subtracting, so bytes.size() - at cannot wrap; with a size of 100, at 90 and
// length 10 passes, at 90 and length 20 fails, and at 101 fails at once.
bool fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t length) {
    return at <= bytes.size() && length <= bytes.size() - at;
}

// A view over the same bytes with no copy and no validation; the conversions that take it do the
// decoding.
std::string_view text(std::span<const std::uint8_t> raw) {
    return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> cp437_high{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string decode_cp437(std::span<const std::uint8_t> raw) {
    std::string out;
    out.reserve(raw.size());
    // ASCII bytes pass through, and each byte from 0x80 up takes the table entry at byte minus
    // 0x80, appended as UTF-8, so one raw byte can become several output bytes.
    for (auto byte : raw) {
        if (byte < 0x80)
            out += static_cast<char>(byte);
        else
            append_utf8(out, cp437_high[byte - 0x80U]);
    }
    return out;
}

struct ExtraField {
    std::uint16_t id;
    std::span<const std::uint8_t> data;
};

// Walks id, length, data records from the start and answers the first whose id matches; a record
// whose length runs past the end stops the walk, so a truncated tail reads as absent rather than
// failing.
std::optional<ExtraField> find_extra(std::span<const std::uint8_t> extra, std::uint16_t id) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto field_id = u16(extra, at);
        const std::size_t length = u16(extra, at + 2);
        if (at + 4 + length > extra.size()) break;
        if (field_id == id) return ExtraField{field_id, extra.subspan(at + 4, length)};
        at += 4 + length;
    }
    return std::nullopt;
}

std::string decode_name(std::span<const std::uint8_t> raw, std::uint16_t flags, std::span<const std::uint8_t> extra) {
    // The UTF-8 flag wins over any Unicode path field.
    if ((flags & flag_utf8) != 0) return to_utf8_lossy(text(raw));
    // Info-ZIP's Unicode path field: version 1, the CRC-32 of the stored name it stands for, the
    // UTF-8 name. A CRC that does not match means the name was changed by a tool unaware of it.
    if (auto field = find_extra(extra, unicode_path_extra_id);
        field && field->data.size() >= 5 && field->data[0] == 1) {
        // crc32_z with a starting value of 0 gives the plain CRC-32 of the raw name, which is
        // compared with the four bytes after the version byte.
        const auto crc = crc32_z(0, raw.data(), raw.size());
        if (crc == u32(field->data, 1)) return to_utf8_lossy(text(field->data.subspan(5)));
    }
    // Code page 437 maps every byte, so this fallback never fails.
    return decode_cp437(raw);
}

struct Directory {
    std::uint64_t entry_count;
    std::uint64_t size;
    std::uint64_t offset;
    // Bytes in front of the archive proper (a self-extractor stub): recorded offsets are shifted by it.
    std::uint64_t shift;
};

// Scans backward from the last place a 22-byte record can start, down to where one followed by the
// longest possible comment (0xFFFF bytes) would start, and takes the first signature whose stated
// comment length fits. `at-- > lowest` tests lowest itself and never wraps: with 22 bytes, lowest
// is 0 and 0 is the only candidate.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < end_record_size) return std::nullopt;
    const std::size_t lowest =
        bytes.size() > end_record_size + 0xFFFF ? bytes.size() - end_record_size - 0xFFFF : std::size_t{0};
    for (std::size_t at = bytes.size() - end_record_size + 1; at-- > lowest;) {
        if (u32(bytes, at) != end_of_central_directory_signature) continue;
        if (at + end_record_size + u16(bytes, at + 20) <= bytes.size()) return at;
    }
    return std::nullopt;
}

Result<Directory> read_directory(std::span<const std::uint8_t> bytes) {
    const auto end = find_end_record(bytes);
    if (!end) return fail(invalid("could not find the end of the central directory"));
    // These disk numbers are only checked without Zip64; with it, the Zip64 record's own disk
    // fields are checked instead.
    const auto disk = u16(bytes, *end + 4);
    const auto directory_disk = u16(bytes, *end + 6);
    Directory directory{u16(bytes, *end + 10), u32(bytes, *end + 12), u32(bytes, *end + 16), 0};
    std::uint64_t directory_end = *end;

    // A Zip64 locator ends right where the end record begins, so only that one spot is looked at.
    if (*end >= zip64_locator_size && u32(bytes, *end - zip64_locator_size) == zip64_locator_signature) {
        const auto locator = *end - zip64_locator_size;
        // The locator's total disk count; more than one means a spanned archive.
        if (u32(bytes, locator + 16) > 1)
            return fail("unsupported Zip archive: multi-volume archives are not supported");
        // The record's recorded position may be off by a prefix; the record sits right before the locator.
        if (locator < zip64_end_record_size) return fail(invalid("Zip64 end of central directory record not found"));
        std::uint64_t record = u64(bytes, locator + 8);
        const std::uint64_t actual = locator - zip64_end_record_size;
        // The recorded offset is tried first; if it falls outside the bytes or holds no signature,
        // the spot right before the locator is used instead.
        if (!fits(bytes, record, zip64_end_record_size) || u32(bytes, record) != zip64_end_signature) {
            if (u32(bytes, actual) != zip64_end_signature)
                return fail(invalid("Zip64 end of central directory record not found"));
            record = actual;
        }
        if (u32(bytes, record + 16) != 0 || u32(bytes, record + 20) != 0)
            return fail("unsupported Zip archive: multi-volume archives are not supported");
        directory.entry_count = u64(bytes, record + 32);
        directory.size = u64(bytes, record + 40);
        directory.offset = u64(bytes, record + 48);
        // The directory is taken to end where the Zip64 record starts, and that position anchors
        // the shift.
        directory_end = record;
    } else if (disk != 0 || directory_disk != 0) {
        return fail("unsupported Zip archive: multi-volume archives are not supported");
    }

    // Ordered so that neither subtraction can wrap.
    if (directory.size > directory_end || directory.offset > directory_end - directory.size)
        return fail(invalid("the central directory lies outside the archive"));
    // Whatever lies between the recorded and the real start of the directory is a prefix: with the
    // directory ending at 1100, a size of 100 and a recorded offset of 0, the shift is 1000.
    directory.shift = directory_end - directory.size - directory.offset;
    // Each central header takes at least 46 bytes, so this bounds entry_count by the bytes present
    // and keeps the reserve in open proportional to the input.
    if (directory.entry_count > directory.size / central_header_size)
        return fail(invalid("the central directory is too small for its entries"));
    return directory;
}

// Reads one header at `at`, which advances past it only on success; limit is the directory's end,
// which read_directory kept within the bytes, so every read below stays inside them.
Result<ZipEntry> read_central_header(std::span<const std::uint8_t> bytes, std::uint64_t& at, std::uint64_t limit,
                                     std::uint64_t shift) {
    if (at + central_header_size > limit || u32(bytes, at) != central_header_signature)
        return fail(invalid("bad central directory entry"));
    const auto header = static_cast<std::size_t>(at);
    ZipEntry entry;
    entry.flags = u16(bytes, header + 8);
    entry.method = u16(bytes, header + 10);
    entry.crc32 = u32(bytes, header + 16);
    entry.compressed_size = u32(bytes, header + 20);
    entry.uncompressed_size = u32(bytes, header + 24);
    const std::size_t name_length = u16(bytes, header + 28);
    const std::size_t extra_length = u16(bytes, header + 30);
    const std::size_t comment_length = u16(bytes, header + 32);
    entry.local_header_offset = u32(bytes, header + 42);
    // The 16-bit lengths are summed on a 64-bit position and checked against limit before the
    // subspans are taken.
    const std::uint64_t next = at + central_header_size + name_length + extra_length + comment_length;
    if (next > limit) return fail(invalid("bad central directory entry"));
    const auto name = bytes.subspan(header + central_header_size, name_length);
    const auto extra = bytes.subspan(header + central_header_size + name_length, extra_length);

    // Zip64: each field that overflowed its 32 bits is in the extended field, in this order.
    constexpr std::uint32_t overflow = std::numeric_limits<std::uint32_t>::max();
    if (entry.uncompressed_size == overflow || entry.compressed_size == overflow ||
        entry.local_header_offset == overflow) {
        auto field = find_extra(extra, zip64_extra_id);
        if (!field) return fail(invalid("missing Zip64 extended information"));
        std::size_t cursor = 0;
        // Only the overflowed fields are present, 8 bytes each and in this order: if only the
        // compressed size overflowed, it is the field's first 8 bytes.
        for (auto* value : {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
            if (*value != overflow) continue;
            if (cursor + 8 > field->data.size()) return fail(invalid("short Zip64 extended information"));
            *value = u64(field->data, cursor);
            cursor += 8;
        }
    }
    // The shift is added to every offset, and this refuses an offset that the addition would wrap.
    if (entry.local_header_offset > std::numeric_limits<std::uint64_t>::max() - shift)
        return fail(invalid("bad central directory entry"));
    entry.local_header_offset += shift;
    entry.name = decode_name(name, entry.flags, extra);
    at = next;
    return entry;
}

} // namespace

bool ZipEntry::encrypted() const {
    // Either encryption flag or the AES method marks an entry as encrypted, and open_entry refuses
    // such an entry.
    return (flags & (flag_encrypted | flag_strong_encryption)) != 0 || method == method_aes;
}

Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes) {
    auto directory = read_directory(bytes);
    if (!directory) return fail(directory.error());
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(directory->entry_count));
    // Offset plus shift equals directory_end minus size, so the directory is read where it really
    // lies.
    std::uint64_t at = directory->offset + directory->shift;
    const std::uint64_t limit = at + directory->size;
    // Every recorded entry must parse; one bad header fails the whole archive.
    for (std::uint64_t i = 0; i < directory->entry_count; ++i) {
        auto entry = read_central_header(bytes, at, limit, directory->shift);
        if (!entry) return fail(entry.error());
        entries.push_back(std::move(*entry));
    }
    return ZipArchive(bytes, std::move(entries));
}

Result<ZipEntryReader> ZipArchive::open_entry(std::size_t index) const {
    // at throws std::out_of_range for an index past size().
    const ZipEntry& entry = entries_.at(index);
    if (entry.encrypted())
        return fail(
            fmt::format("unsupported Zip archive: \"{}\" is encrypted and no password is available", entry.name));
    if (!is_supported_zip_method(entry.method))
        return fail(fmt::format("unsupported Zip archive: \"{}\" uses compression method {}, which is not supported",
                                entry.name, entry.method));

    const auto header = entry.local_header_offset;
    // The offset comes from the central directory, so both its range and the local signature are
    // checked before anything is read there.
    if (!fits(bytes_, header, local_header_size) ||
        u32(bytes_, static_cast<std::size_t>(header)) != local_header_signature)
        return fail(invalid(fmt::format("bad local header for \"{}\"", entry.name)));
    const auto at = static_cast<std::size_t>(header);
    // The data follows the local header's own name and extra lengths, which may differ from the
    // central copies, so they are read here; the sum is 64-bit and cannot wrap.
    const std::uint64_t data = header + local_header_size + u16(bytes_, at + 26) + u16(bytes_, at + 28);
    // The central directory's compressed_size bounds the slice, so the decoder never sees bytes
    // past it.
    if (!fits(bytes_, data, entry.compressed_size))
        return fail(invalid(fmt::format("the data of \"{}\" lies outside the archive", entry.name)));
    auto compressed = bytes_.subspan(static_cast<std::size_t>(data), static_cast<std::size_t>(entry.compressed_size));
    auto decoder = make_zip_decoder(entry.method, compressed, entry.uncompressed_size);
    if (!decoder) return fail(decoder.error());
    return ZipEntryReader(entry, std::move(*decoder));
}

Result<std::size_t> ZipEntryReader::read(std::span<std::uint8_t> buffer) {
    // A stored failure is answered again without touching the decoder.
    if (failure_) return fail(*failure_);
    auto count = read_checked(buffer);
    if (!count) failure_ = count.error();
    return count;
}

Result<std::size_t> ZipEntryReader::read_checked(std::span<std::uint8_t> buffer) {
    // An empty buffer answers 0 without decoding, just as the end does.
    if (done_ || buffer.empty()) return 0;
    auto count = decoder_->decode(buffer);
    if (!count) return fail(count.error());
    produced_ += *count;
    // The CRC starts at 0 and is chained across reads, so after the last read it covers the whole
    // content.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buffer.data(), *count));
    // Checked on every read, so an overlong stream fails as soon as it passes the recorded size,
    // not only at the end.
    if (produced_ > entry_->uncompressed_size)
        return fail(invalid(fmt::format("\"{}\" holds more than its recorded size", entry_->name)));
    if (decoder_->finished()) {
        // done_ is set before the checks, so a mismatch is reported by this read alone, and read
        // keeps answering it through failure_.
        done_ = true;
        if (produced_ != entry_->uncompressed_size)
            return fail(invalid(fmt::format("\"{}\" holds less than its recorded size", entry_->name)));
        if (crc_ != entry_->crc32) return fail(invalid(fmt::format("CRC-32 mismatch in \"{}\"", entry_->name)));
    } else if (*count == 0) {
        return fail(invalid(fmt::format("the data of \"{}\" ends early", entry_->name)));
    }
    return *count;
}

} // namespace corvellan::platform
