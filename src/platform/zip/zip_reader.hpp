#pragma once

#include "platform/error/error.hpp"
#include "platform/zip/zip_decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvellan::platform {

// One entry as the central directory records it.
struct ZipEntry {
    // UTF-8: as stored when the entry says so (or an Info-ZIP Unicode path field vouches for it),
    // else decoded from code page 437, the format's historical character set.
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;

    [[nodiscard]] bool encrypted() const;
    [[nodiscard]] bool is_directory() const { return !name.empty() && name.back() == '/'; }
};

class ZipEntryReader;

// A ZIP archive read in place from bytes in memory, which must outlive it and its entry readers.
// Opening reads the central directory only; an entry is decoded when it is read.
class ZipArchive {
public:
    // Fails with a text beginning "invalid Zip archive: " (or "unsupported Zip archive: " for
    // multi-volume archives) when no usable central directory is found.
    static Result<ZipArchive> open(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] const ZipEntry& entry(std::size_t index) const { return entries_.at(index); }

    // Prepares the entry for reading. An encrypted entry (no password is ever given) and one with
    // a method this reader does not decode cannot be opened.
    [[nodiscard]] Result<ZipEntryReader> open_entry(std::size_t index) const;

private:
    ZipArchive(std::span<const std::uint8_t> bytes, std::vector<ZipEntry> entries)
        : bytes_(bytes), entries_(std::move(entries)) {}

    std::span<const std::uint8_t> bytes_;
    std::vector<ZipEntry> entries_;
};

// The decoded content of one entry. The CRC-32 and the size are checked as the end is reached:
// the read that reaches it fails when they do not match what the central directory recorded.
class ZipEntryReader {
public:
    // Fills the buffer with the next bytes and answers how many; 0 at the end. After a failure,
    // every later read answers the same failure.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);

    [[nodiscard]] const ZipEntry& entry() const { return *entry_; }

private:
    friend class ZipArchive;
    Result<std::size_t> read_checked(std::span<std::uint8_t> buffer);
    ZipEntryReader(const ZipEntry& entry, std::unique_ptr<ZipDecoder> decoder)
        : entry_(&entry), decoder_(std::move(decoder)) {}

    const ZipEntry* entry_;
    std::unique_ptr<ZipDecoder> decoder_;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool done_ = false;
    // A failed read stays failed: the next one must not pass for a clean end.
    std::optional<Error> failure_;
};

} // namespace corvellan::platform
