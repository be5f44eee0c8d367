#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::testing {

// Writes ZIP archives for tests, compressing with the same libraries the reader decodes with, and
// able to write what real archives rarely hold: a wrong CRC-32, an encryption flag, an unknown
// method, Zip64 records, a stub in front of the archive. Deflate64 has no encoder here; 7z makes
// those archives.
class ZipWriter {
public:
    enum class Method : std::uint16_t {
        Stored = 0,
        Deflate = 8,
        Bzip2 = 12,
        Lzma = 14,
        Zstd = 93,
        Xz = 95,
    };

    struct Entry {
        std::string name; // the stored name bytes
        std::string content;
        Method method = Method::Deflate;
        // Instead of compressing `content`: these bytes under this method number, as they are.
        std::optional<std::pair<std::uint16_t, std::string>> raw;
        std::uint16_t extra_flags = 0;      // ORed into the general-purpose flags (1: encrypted)
        bool utf8_name = false;             // sets flag 11
        std::optional<std::uint32_t> crc32; // replaces the true CRC-32
        bool lzma_end_marker = true;        // for LZMA: write the end-of-stream marker (and flag 1)
        std::string extra_field;            // extra field bytes for both headers
        std::uint32_t unix_mode = 0100755;  // recorded in the external attributes
    };

    ZipWriter& add(Entry entry);
    ZipWriter& add(std::string name, std::string content, Method method = Method::Deflate);
    // Writes every size and offset through Zip64 records.
    ZipWriter& force_zip64(bool on = true);
    // Bytes before the archive, as a self-extracting archive has its program there.
    ZipWriter& prefix(std::string bytes);

    [[nodiscard]] std::string finish() const;

    // The compressed form of content as the writer stores it for a method.
    static std::string compress(Method method, std::string_view content, bool lzma_end_marker = true);
    // The Info-ZIP Unicode path extra field standing for `stored_name`.
    static std::string unicode_path_field(std::string_view stored_name, std::string_view utf8_name);

private:
    std::vector<Entry> entries_;
    bool zip64_ = false;
    std::string prefix_;
};

} // namespace corvellan::testing
