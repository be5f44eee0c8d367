/*
 * Writes ZIP archives into memory for tests. add only queues entries. finish then writes each
 * entry as a local header and its data, while building the matching central directory records in a
 * second string. After that it appends the directory, optional Zip64 end records and the end
 * record. The helpers in the unnamed namespace wrap zlib, libbzip2, liblzma and zstd, one for each
 * method, and write little-endian integers.
 */
#include "zip_writer.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace corvellan::testing {
namespace {

// Writes the low 16 bits of the value in little-endian order, as every ZIP integer is stored;
// put32 of 0x04034b50 writes 50 4b 03 04.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// A standard CRC-32 computed with zlib, starting from 0.
std::uint32_t crc_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string deflate(std::string_view content) {
    z_stream stream{};
    // A negative window size makes raw deflate without a zlib header or trailer, which is the form
    // ZIP stores. The level and memory level are both 9.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound sizes the buffer so that one Z_FINISH call can finish the stream. With a
    // smaller buffer deflate would not return Z_STREAM_END, and the function would throw.
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string bzip2(std::string_view content) {
    // The output bound that libbzip2 documents, 1% plus 600 bytes over the input; on success size
    // is overwritten with the bytes written.
    auto size = static_cast<unsigned int>(content.size() + content.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(content.data()),
                                 static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    out.resize(size);
    return out;
}

std::string raw_lzma(std::string_view content, bool end_marker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    // The properties the ZIP LZMA header carries: lc/lp/pb in one byte, then the dictionary size.
    std::string out;
    out += static_cast<char>(16); // encoder version, major
    out += static_cast<char>(3);  // and minor
    // The 2-byte length of the properties that follow, which are one property byte and a 4-byte
    // dictionary size.
    put16(out, 5);
    // For lc=3, lp=0, pb=2 this gives (2*5+0)*9+3 = 93.
    out += static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
    put32(out, options.dict_size);
    // With ALLOW_EOPM the encoder ends the stream with an end marker; finish sets flag bit 1 to
    // announce it.
    options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // If this buffer is too small, the encoder does not return LZMA_OK and the function throws.
    std::string body(content.size() + content.size() / 2 + 1024, '\0');
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                               reinterpret_cast<std::uint8_t*>(body.data()), &written, body.size()) != LZMA_OK)
        throw std::runtime_error("lzma_raw_buffer_encode");
    body.resize(written);
    return out + body;
}

// A whole .xz stream at preset 6 with a CRC-64 check, in a buffer sized by liblzma's own bound.
std::string xz(std::string_view content) {
    std::string out(lzma_stream_buffer_bound(content.size()), '\0');
    std::size_t written = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(content.data()),
                                content.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written,
                                out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_easy_buffer_encode");
    out.resize(written);
    return out;
}

// A complete zstd frame at level 9, in a buffer sized by zstd's own bound.
std::string zstd(std::string_view content) {
    std::string out(ZSTD_compressBound(content.size()), '\0');
    const auto written = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 9);
    if (ZSTD_isError(written)) throw std::runtime_error("ZSTD_compress");
    out.resize(written);
    return out;
}

} // namespace

ZipWriter& ZipWriter::add(Entry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

// Other Entry fields keep their defaults, so this entry has a true CRC and no extra field or
// flags.
ZipWriter& ZipWriter::add(std::string name, std::string content, Method method) {
    Entry entry;
    entry.name = std::move(name);
    entry.content = std::move(content);
    entry.method = method;
    return add(std::move(entry));
}

// Like prefix, it returns the writer so that calls can be chained.
ZipWriter& ZipWriter::force_zip64(bool on) {
    zip64_ = on;
    return *this;
}

ZipWriter& ZipWriter::prefix(std::string bytes) {
    prefix_ = std::move(bytes);
    return *this;
}

std::string ZipWriter::compress(Method method, std::string_view content, bool lzma_end_marker) {
    switch (method) {
    case Method::Stored:
        return std::string(content);
    case Method::Deflate:
        return deflate(content);
    case Method::Bzip2:
        return bzip2(content);
    case Method::Lzma:
        return raw_lzma(content, lzma_end_marker);
    case Method::Zstd:
        return zstd(content);
    case Method::Xz:
        return xz(content);
    }
    // Reached only for a Method value cast from a number outside the enumerators.
    throw std::logic_error("unknown method");
}

std::string ZipWriter::unicode_path_field(std::string_view stored_name, std::string_view utf8_name) {
    std::string data;
    // Field version 1. The CRC-32 of the stored name lets a reader tell whether the field still
    // belongs to that name.
    data += static_cast<char>(1);
    put32(data, crc_of(stored_name));
    data += utf8_name;
    std::string field;
    // 0x7075 is the Info-ZIP Unicode Path field ID. Its size is 1 + 4 + the UTF-8 name's length.
    put16(field, 0x7075);
    put16(field, static_cast<std::uint32_t>(data.size()));
    return field + data;
}

// Builds the whole archive on each call; entries are compressed here, not in add.
std::string ZipWriter::finish() const {
    std::string out = prefix_;
    std::string directory;
    for (const auto& entry : entries_) {
        // A raw entry's bytes and method number go in unchanged, while its CRC and uncompressed
        // size still come from content.
        const std::uint16_t method = entry.raw ? entry.raw->first : static_cast<std::uint16_t>(entry.method);
        const std::string data =
            entry.raw ? entry.raw->second : compress(entry.method, entry.content, entry.lzma_end_marker);
        std::uint16_t flags = entry.extra_flags;
        if (entry.utf8_name) flags |= 0x0800;
        // Bit 1 is set only when this writer compressed the LZMA data with an end marker.
        if (!entry.raw && entry.method == Method::Lzma && entry.lzma_end_marker) flags |= 0x0002;
        const std::uint32_t crc = entry.crc32.value_or(crc_of(entry.content));
        // Offsets are relative to the archive proper; a reader finds the stub's length itself.
        const std::uint64_t offset = out.size() - prefix_.size();

        // The Zip64 extra field has ID 1. Local headers hold the uncompressed and compressed sizes
        // (16 bytes); central records also hold the header offset (24 bytes).
        std::string zip64_local;
        std::string zip64_central;
        if (zip64_) {
            put16(zip64_local, 0x0001);
            put16(zip64_local, 16);
            put64(zip64_local, entry.content.size());
            put64(zip64_local, data.size());
            put16(zip64_central, 0x0001);
            put16(zip64_central, 24);
            put64(zip64_central, entry.content.size());
            put64(zip64_central, data.size());
            put64(zip64_central, offset);
        }
        // Under Zip64 the 32-bit size and offset fields hold 0xFFFFFFFF, which sends readers to
        // the extra field.
        const auto small = [&](std::uint64_t value) {
            return zip64_ ? 0xFFFFFFFFU : static_cast<std::uint32_t>(value);
        };

        put32(out, 0x04034b50);
        // The version needed to extract is 45 (4.5) when Zip64 records are written, otherwise 63.
        put16(out, zip64_ ? 45 : 63);
        put16(out, flags);
        put16(out, method);
        put16(out, 0);      // time
        put16(out, 0x5821); // date: 2024-01-01
        put32(out, crc);
        put32(out, small(data.size()));
        put32(out, small(entry.content.size()));
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        // The extra length covers the Zip64 field and the caller's extra field, written in that
        // order just below.
        put16(out, static_cast<std::uint32_t>(zip64_local.size() + entry.extra_field.size()));
        out += entry.name;
        out += zip64_local;
        out += entry.extra_field;
        out += data;

        put32(directory, 0x02014b50);
        // The high byte 3 marks Unix attributes; the low byte is the version.
        put16(directory, (3 << 8) | 63); // made by Unix
        put16(directory, zip64_ ? 45 : 63);
        put16(directory, flags);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0x5821);
        put32(directory, crc);
        put32(directory, small(data.size()));
        put32(directory, small(entry.content.size()));
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, static_cast<std::uint32_t>(zip64_central.size() + entry.extra_field.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The Unix mode goes in the high 16 bits; the default 0100755 is a regular file with
        // rwxr-xr-x.
        put32(directory, entry.unix_mode << 16);
        put32(directory, small(offset));
        directory += entry.name;
        directory += zip64_central;
        directory += entry.extra_field;
    }

    // Measured from the end of the stub, like the entry offsets, so a 100-byte prefix does not
    // shift any recorded offset.
    const std::uint64_t directory_offset = out.size() - prefix_.size();
    out += directory;
    const auto count = entries_.size();
    if (zip64_) {
        // Where the Zip64 end record starts, which the locator written after it points to.
        const std::uint64_t record_offset = out.size() - prefix_.size();
        put32(out, 0x06064b50);
        // 44 is the record's size without its signature and this size field: two 2-byte versions,
        // two 4-byte disk numbers and four 8-byte values.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, directory.size());
        put64(out, directory_offset);
        // The Zip64 locator: disk 0, the record's offset, one disk in total.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record_offset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Under Zip64 the 16-bit counts hold 0xFFFF and the size and offset 0xFFFFFFFF, telling
    // readers to use the Zip64 record.
    put16(out, zip64_ ? 0xFFFF : static_cast<std::uint32_t>(count));
    put16(out, zip64_ ? 0xFFFF : static_cast<std::uint32_t>(count));
    put32(out, zip64_ ? 0xFFFFFFFFU : static_cast<std::uint32_t>(directory.size()));
    put32(out, zip64_ ? 0xFFFFFFFFU : static_cast<std::uint32_t>(directory_offset));
    put16(out, 0);
    return out;
}

} // namespace corvellan::testing
