// The ZIP reader over any bytes: opening reads only the central directory; every entry that
// opens is read to its end. A clean end means the content has exactly the recorded size and
// CRC-32; a size or CRC-32 mismatch is a failure, and stays one when reading goes on. Hangs and
// runaway allocations are caught by the fuzzer's time and memory limits.

#include "entry_reading.hpp"
#include "fuzz_check.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>

namespace {

using corvellan::fuzz::require;
using corvellan::platform::ZipArchive;

// Enough entries to see every kind of record; a directory of thousands only repeats them.
constexpr std::size_t max_entries = 64;

std::uint32_t extend_crc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = ZipArchive::open({data, size});
    if (!archive) {
        const auto& text = archive.error().outermost();
        require(text.starts_with("invalid Zip archive: ") || text.starts_with("unsupported Zip archive: "),
                "an archive that cannot be opened says why with the reader's prefix");
        return 0;
    }
    for (std::size_t index = 0; index < std::min(archive->size(), max_entries); ++index) {
        const auto& entry = archive->entry(index);
        require(corvellan::platform::is_valid_utf8(entry.name), "entry names are UTF-8");
        auto reader = archive->open_entry(index);
        if (!reader) continue;
        const auto end = corvellan::fuzz::read_to_end([&](std::span<std::uint8_t> into) { return reader->read(into); },
                                                      extend_crc, corvellan::fuzz::AfterFailure::FailsAgain);
        if (!end.clean) continue;
        require(end.decoded == entry.uncompressed_size, "a clean end has exactly the recorded size");
        require(end.crc32 == entry.crc32, "a clean end has the recorded CRC-32");
    }
    return 0;
}
