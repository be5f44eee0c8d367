/*
 * Tests ZipArchive end to end against archives built by the test ZipWriter and by the 7z and zip
 * tools, which run through a POSIX shell. Each decoding test opens an archive from an in-memory
 * byte span, reads an entry with read_all in fixed-size pieces until a zero-byte read, and
 * compares it with the original, mostly the output of wide_window_content. Failure tests compare
 * the outermost error message exactly, so message wording is part of what is checked. The
 * robustness tests damage archives or forge headers and require only that opening or reading fails
 * with a message or decodes correctly.
 */
#include "platform/zip/zip_reader.hpp"

#include "scratch_folder.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace corvellan::platform {
namespace {

using testing::ZipWriter;

// The span borrows the string's storage without copying, so the string must outlive every use;
// each caller keeps it in a local that lives as long as the archive.
std::span<const std::uint8_t> bytes_of(const std::string& archive) {
    return {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()};
}

// A fixed seed gives the same bytes on every run, since mt19937's sequence for a seed is fixed by
// the standard, so repeated calls with one seed return identical blocks.
std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(count, '\0');
    for (auto& c : out) c = static_cast<char>(engine() & 0xFF);
    return out;
}

// Content that makes a Deflate64 encoder use what plain Deflate lacks: distances beyond 32 KiB and
// matches longer than 258 bytes; also incompressible stretches (stored blocks) and text.
std::string wide_window_content() {
    const std::string block = random_bytes(50'000, 7);
    std::string text;
    // The numbers cycle through at most 1000 values, so lines repeat often enough to compress well
    // without being one line copied.
    for (int i = 0; i < 2'000; ++i) text += "frame " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    // By size: 50,000 random bytes twice, 100,000 'x', about 2,000 text lines, 20,000 fresh random
    // bytes, then the block again; the repeats of block lie 50,000 and more bytes back, beyond 32
    // KiB, and the 'x' run is far longer than 258.
    return block + block + std::string(100'000, 'x') + text + random_bytes(20'000, 8) + block;
}

// Reads an entry to its end in pieces of `piece` bytes; the error of the first failing read.
Result<std::string> read_all(const ZipArchive& archive, std::size_t index, std::size_t piece = 8192) {
    // Open errors pass through unchanged, so refusal messages reach the test as the reader wrote
    // them.
    auto reader = archive.open_entry(index);
    if (!reader) return fail(reader.error());
    std::string out;
    std::vector<std::uint8_t> buffer(piece);
    while (true) {
        auto count = reader->read(buffer);
        if (!count) return fail(count.error());
        // A zero-byte read marks the end of the entry; a failing read ends the loop with its error
        // even after earlier bytes were read.
        if (*count == 0) return out;
        out.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

std::string file_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string out(std::filesystem::file_size(path), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

// The subshell lets one redirection cover a whole "cd ... &&" chain; output is discarded and only
// exit status 0 counts as success.
void run(const std::string& command) {
    ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// lzma_end_marker matters only for Lzma, which is listed twice so streams with and without the
// marker are both read.
struct MethodCase {
    const char* label;
    ZipWriter::Method method;
    bool lzma_end_marker;
};

void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.label; }

class WrittenMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(WrittenMethods, DecodeToTheStoredContentInAnyPieceSize) {
    const auto& param = GetParam();
    const std::string content = wide_window_content();
    ZipWriter::Entry entry;
    entry.name = "data.bin";
    entry.content = content;
    entry.method = param.method;
    entry.lzma_end_marker = param.lzma_end_marker;
    ZipWriter::Entry empty = entry;
    empty.name = "empty.bin";
    empty.content.clear();
    // The empty entry copies the method, so each method is also checked on zero-length data, which
    // must read as no bytes and no error.
    const auto archive_bytes = ZipWriter().add(entry).add(empty).finish();

    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive) << archive.error().describe();
    ASSERT_EQ(archive->size(), 2U);
    // The reader must report the same number the writer's enum holds for the method.
    EXPECT_EQ(archive->entry(0).method, static_cast<std::uint16_t>(param.method));
    // Reads of 1 byte and of an odd size above 100,000 move every read boundary away from
    // multiples of 8192, so output must not depend on how reads are cut.
    for (std::size_t piece : {std::size_t{8192}, std::size_t{1}, std::size_t{100'003}}) {
        auto decoded = read_all(*archive, 0, piece);
        ASSERT_TRUE(decoded) << decoded.error().describe();
        EXPECT_EQ(*decoded, content) << "piece size " << piece;
    }
    auto nothing = read_all(*archive, 1);
    ASSERT_TRUE(nothing) << nothing.error().describe();
    EXPECT_TRUE(nothing->empty());
}

TEST_P(WrittenMethods, ReportAWrongChecksumAtTheEnd) {
    ZipWriter::Entry entry;
    entry.name = "bin/ffmpeg";
    entry.content = wide_window_content();
    entry.method = GetParam().method;
    entry.lzma_end_marker = GetParam().lzma_end_marker;
    // XOR with 1 flips the lowest bit of the true CRC-32: the data still decodes, but the stored
    // checksum is wrong, and the error must arrive when the entry is read to its end.
    entry.crc32 = static_cast<std::uint32_t>(
                      crc32_z(0, reinterpret_cast<const Bytef*>(entry.content.data()), entry.content.size())) ^
                  0x1U;
    const auto archive_bytes = ZipWriter().add(entry).finish();
    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive);
    auto decoded = read_all(*archive, 0);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().outermost(), "invalid Zip archive: CRC-32 mismatch in \"bin/ffmpeg\"");
}

TEST_P(WrittenMethods, ReportCutOffData) {
    const std::string content = wide_window_content();
    std::string compressed = ZipWriter::compress(GetParam().method, content, GetParam().lzma_end_marker);
    // Halving keeps a valid start, so the decoder runs out of input mid-stream; only the message
    // prefix is fixed, leaving the rest free per method.
    compressed.resize(compressed.size() / 2);
    ZipWriter::Entry entry;
    entry.name = "cut.bin";
    entry.content = content;
    // raw skips the writer's own compression and stores the cut stream under the method id.
    entry.raw = {static_cast<std::uint16_t>(GetParam().method), compressed};
    const auto archive_bytes = ZipWriter().add(entry).finish();
    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive);
    auto decoded = read_all(*archive, 0);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().outermost().starts_with("invalid Zip archive: ")) << decoded.error().describe();
}

// The name generator turns each label into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Zip, WrittenMethods,
                         ::testing::Values(MethodCase{"stored", ZipWriter::Method::Stored, false},
                                           MethodCase{"deflate", ZipWriter::Method::Deflate, false},
                                           MethodCase{"bzip2", ZipWriter::Method::Bzip2, false},
                                           MethodCase{"lzma_with_end_marker", ZipWriter::Method::Lzma, true},
                                           MethodCase{"lzma_without_end_marker", ZipWriter::Method::Lzma, false},
                                           MethodCase{"zstd", ZipWriter::Method::Zstd, false},
                                           MethodCase{"xz", ZipWriter::Method::Xz, false}),
                         [](const auto& test) { return std::string(test.param.label); });

// Archives made by 7-Zip, an encoder independent of this reader, for every method it writes.
class SevenZipMethods : public ::testing::TestWithParam<std::pair<const char*, std::uint16_t>> {};

TEST_P(SevenZipMethods, DecodeToTheOriginalFile) {
    const auto [name, method] = GetParam();
    const testing::ScratchFolder scratch;
    const std::string content = wide_window_content();
    scratch.write_file("input/sample.bin", content);
    const auto archive_path = scratch.path() / "sample.zip";
    // Single quotes keep each path one shell word; -mx=9 asks for 7-Zip's strongest setting and
    // -mm picks the method by the name in the parameter.
    run("cd '" + (scratch.path() / "input").string() + "' && 7z a -tzip -mx=9 -mm=" + name + " '" +
        archive_path.string() + "' sample.bin");
    const std::string archive_bytes = file_contents(archive_path);

    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive) << archive.error().describe();
    ASSERT_EQ(archive->size(), 1U);
    EXPECT_EQ(archive->entry(0).name, "sample.bin");
    // The second half of the parameter is the method id the archive must record for that name.
    EXPECT_EQ(archive->entry(0).method, method);
    auto decoded = read_all(*archive, 0);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(*decoded, content);
}

INSTANTIATE_TEST_SUITE_P(Zip, SevenZipMethods,
                         ::testing::Values(std::pair{"Copy", std::uint16_t{0}}, std::pair{"Deflate", std::uint16_t{8}},
                                           std::pair{"Deflate64", std::uint16_t{9}},
                                           std::pair{"BZip2", std::uint16_t{12}}, std::pair{"LZMA", std::uint16_t{14}},
                                           std::pair{"XZ", std::uint16_t{95}}),
                         [](const auto& test) { return std::string(test.param.first); });

TEST(ZipDeflate64, SevenZipOutputReallyNeedsTheWideWindow) {
    // Guards the test above: if this stream were plain Deflate, the Deflate64 path would go untested.
    const testing::ScratchFolder scratch;
    const std::string content = wide_window_content();
    scratch.write_file("input/sample.bin", content);
    const auto archive_path = scratch.path() / "sample.zip";
    run("cd '" + (scratch.path() / "input").string() + "' && 7z a -tzip -mx=9 -mm=Deflate64 '" + archive_path.string() +
        "' sample.bin");
    const std::string archive_bytes = file_contents(archive_path);
    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive);
    const auto& entry = archive->entry(0);
    // Compressed data starts after the local header's 30 fixed bytes, the file name and the extra
    // field, whose lengths are the little-endian 16-bit values at offsets 26 and 28.
    const std::size_t data = static_cast<std::size_t>(entry.local_header_offset) + 30 +
                             (static_cast<unsigned char>(archive_bytes[entry.local_header_offset + 26]) |
                              (static_cast<unsigned char>(archive_bytes[entry.local_header_offset + 27]) << 8)) +
                             (static_cast<unsigned char>(archive_bytes[entry.local_header_offset + 28]) |
                              (static_cast<unsigned char>(archive_bytes[entry.local_header_offset + 29]) << 8));
    z_stream stream{};
    // Negative window bits make zlib inflate raw Deflate with no zlib header, the form Zip stores.
    ASSERT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    // More room than the whole content, so inflate cannot stop for lack of output space.
    std::string out(content.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive_bytes.data() + data));
    stream.avail_in = static_cast<uInt>(entry.compressed_size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    // Passes unless plain inflate both reaches the stream's end and yields exactly the content,
    // which would mean 7-Zip's output used nothing Deflate64 adds.
    EXPECT_TRUE(status != Z_STREAM_END || out != content);
}

TEST(ZipToolArchives, InfoZipStreamedEntriesWithDataDescriptorsAndZip64) {
    // Written to a pipe, zip cannot seek back: sizes follow the data in descriptors, in Zip64 form.
    const testing::ScratchFolder scratch;
    const std::string content = wide_window_content();
    scratch.write_file("in.bin", content);
    const auto archive_path = scratch.path() / "streamed.zip";
    // -fz forces Zip64 records; the first "-" sends the archive to standard output and the second
    // takes the data from standard input.
    run("cd '" + scratch.path().string() + "' && zip -q -fz - - < in.bin > '" + archive_path.string() + "'");
    // A second archive, written to a file with bzip2, covers Info-ZIP's own bzip2 output in the
    // same loop.
    run("cd '" + scratch.path().string() + "' && zip -q -Z bzip2 bz.zip in.bin");
    for (const auto& path : {archive_path, scratch.path() / "bz.zip"}) {
        const std::string archive_bytes = file_contents(path);
        auto archive = ZipArchive::open(bytes_of(archive_bytes));
        ASSERT_TRUE(archive) << archive.error().describe();
        ASSERT_EQ(archive->size(), 1U);
        auto decoded = read_all(*archive, 0);
        ASSERT_TRUE(decoded) << decoded.error().describe();
        EXPECT_EQ(*decoded, content) << path;
    }
}

// Each archive must open; the refusal has to come from open_entry, one entry at a time.
TEST(ZipRefusals, EncryptedEntriesAndUnknownMethodsCannotBeOpened) {
    const testing::ScratchFolder scratch;
    std::string secret;
    for (int i = 0; i < 200; ++i) secret += "top secret line " + std::to_string(i) + "\n";
    scratch.write_file("input/secret.txt", secret);
    const auto aes = scratch.path() / "aes.zip";
    const auto zip_crypto = scratch.path() / "zipcrypto.zip";
    const auto ppmd = scratch.path() / "ppmd.zip";
    const auto input = (scratch.path() / "input").string();
    run("cd '" + input + "' && 7z a -tzip -pword -mem=AES256 '" + aes.string() + "' secret.txt");
    // -P gives zip's traditional encryption while 7z's -mem=AES256 gives AES; both must produce
    // the same message.
    run("cd '" + input + "' && zip -q -P word '" + zip_crypto.string() + "' secret.txt");
    run("cd '" + input + "' && 7z a -tzip -mm=PPMd '" + ppmd.string() + "' secret.txt");
    ZipWriter::Entry flagged;
    flagged.name = "flagged.txt";
    flagged.content = "plain";
    // Only general-purpose flag bit 0, the encryption bit, marks otherwise plain data, so the
    // refusal must come from the flag alone.
    flagged.extra_flags = 0x0001;
    ZipWriter::Entry unknown;
    unknown.name = "unknown.txt";
    // An arbitrary raw method id with arbitrary bytes; the message must quote the id.
    unknown.raw = {77, "whatever"};
    // The plain third entry lets the test show that refused entries do not spoil the archive.
    const std::string written = ZipWriter().add(flagged).add(unknown).add("fine.txt", "fine").finish();

    struct Case {
        std::string archive;
        std::size_t index;
        std::string message;
    };
    const std::vector<Case> cases{
        {file_contents(aes), 0, "unsupported Zip archive: \"secret.txt\" is encrypted and no password is available"},
        {file_contents(zip_crypto), 0,
         "unsupported Zip archive: \"secret.txt\" is encrypted and no password is available"},
        {file_contents(ppmd), 0,
         "unsupported Zip archive: \"secret.txt\" uses compression method 98, which is not supported"},
        {written, 0, "unsupported Zip archive: \"flagged.txt\" is encrypted and no password is available"},
        {written, 1, "unsupported Zip archive: \"unknown.txt\" uses compression method 77, which is not supported"},
    };
    for (const auto& c : cases) {
        auto archive = ZipArchive::open(bytes_of(c.archive));
        ASSERT_TRUE(archive) << archive.error().describe();
        auto reader = archive->open_entry(c.index);
        ASSERT_FALSE(reader) << c.message;
        EXPECT_EQ(reader.error().outermost(), c.message);
    }
    // The other entries of the same archive stay readable.
    auto archive = ZipArchive::open(bytes_of(written));
    ASSERT_TRUE(archive);
    auto fine = read_all(*archive, 2);
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, "fine");
}

TEST(ZipNames, DecodeByTheRulesOfTheFormat) {
    const std::string cp437_name = "caf\x82/r\x94le.txt"; // café/röle in code page 437
    ZipWriter::Entry utf8;
    utf8.name = "vidéo/ffmpeg";
    utf8.utf8_name = true;
    ZipWriter::Entry legacy;
    legacy.name = cp437_name;
    ZipWriter::Entry vouched;
    vouched.name = "odd?name";
    // The Unicode path field records the name it was made for and a replacement; the expectations
    // below take the replacement only when the recorded name matches the header's, so the stale
    // entry keeps "renamed".
    vouched.extra_field = ZipWriter::unicode_path_field("odd?name", "ödd·name");
    ZipWriter::Entry stale;
    stale.name = "renamed";
    stale.extra_field = ZipWriter::unicode_path_field("original", "ignored");
    ZipWriter::Entry broken;
    // Flagged as UTF-8 but ill-formed: the bad piece becomes one U+FFFD instead of failing the
    // archive.
    broken.name = "bad\xC3(utf8";
    broken.utf8_name = true;
    const auto archive_bytes = ZipWriter().add(utf8).add(legacy).add(vouched).add(stale).add(broken).finish();

    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive) << archive.error().describe();
    ASSERT_EQ(archive->size(), 5U);
    EXPECT_EQ(archive->entry(0).name, "vidéo/ffmpeg");
    // Without the UTF-8 flag the name is read as code page 437.
    EXPECT_EQ(archive->entry(1).name, "café/röle.txt");
    EXPECT_EQ(archive->entry(2).name, "ödd·name");
    EXPECT_EQ(archive->entry(3).name, "renamed");
    EXPECT_EQ(archive->entry(4).name, "bad\xEF\xBF\xBD(utf8");
}

TEST(ZipLayout, Zip64RecordsAndAStubInFrontAreFollowed) {
    // Runs once with ordinary records and once with Zip64 forced, each behind 4096 filler bytes,
    // so entries must be found with the filler in front and through either kind of end record.
    for (const bool zip64 : {false, true}) {
        const auto archive_bytes = ZipWriter()
                                       .force_zip64(zip64)
                                       .prefix(std::string(4096, '\x7f'))
                                       .add("one.txt", "first entry", ZipWriter::Method::Stored)
                                       .add("two.txt", wide_window_content(), ZipWriter::Method::Xz)
                                       .finish();
        auto archive = ZipArchive::open(bytes_of(archive_bytes));
        ASSERT_TRUE(archive) << archive.error().describe();
        ASSERT_EQ(archive->size(), 2U);
        auto first = read_all(*archive, 0);
        auto second = read_all(*archive, 1);
        ASSERT_TRUE(first && second) << "zip64 " << zip64;
        EXPECT_EQ(*first, "first entry");
        EXPECT_EQ(*second, wide_window_content());
    }
}

TEST(ZipLayout, BrokenArchivesFailToOpen) {
    const auto good = ZipWriter().add("a.txt", "alpha").add("b.txt", "beta").finish();
    std::string bad_offset = good;
    bad_offset[bad_offset.size() - 6] = '\x7f'; // the central directory's offset, beyond the end
    std::string bad_signature = good;
    // Only the first central directory signature is spoiled; the end record still points at it.
    bad_signature[good.find("PK\x01\x02")] = 'Q';
    // Cutting 10 bytes from the end leaves the end record incomplete, so it gets the same message
    // as input with no archive at all.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "invalid Zip archive: could not find the end of the central directory"},
        {"<html><body>404 Not Found</body></html>",
         "invalid Zip archive: could not find the end of the central directory"},
        {good.substr(0, good.size() - 10), "invalid Zip archive: could not find the end of the central directory"},
        {bad_offset, "invalid Zip archive: the central directory lies outside the archive"},
        {bad_signature, "invalid Zip archive: bad central directory entry"},
    };
    for (const auto& [bytes, message] : cases) {
        auto archive = ZipArchive::open(bytes_of(bytes));
        ASSERT_FALSE(archive) << message;
        EXPECT_EQ(archive.error().outermost(), message);
    }
}

TEST(ZipRobustness, DamagedArchivesFailCleanly) {
    // Random damage to real archives of every method: each read either fails with a reader error or,
    // where the damage missed anything checked, decodes; nothing crashes or overruns (the sanitizer
    // build runs this too).
    const testing::ScratchFolder scratch;
    // Cut to 160,000 bytes, which ends inside the 'x' run.
    const std::string content = wide_window_content().substr(0, 160'000);
    scratch.write_file("input/sample.bin", content);
    std::vector<std::string> archives;
    for (const char* method : {"Deflate", "Deflate64", "BZip2", "LZMA", "XZ"}) {
        const auto path = scratch.path() / (std::string(method) + ".zip");
        run("cd '" + (scratch.path() / "input").string() + "' && 7z a -tzip -mm=" + method + " '" + path.string() +
            "' sample.bin");
        archives.push_back(file_contents(path));
    }
    // No 7z call here asks for Zstandard, so that archive comes from ZipWriter.
    archives.push_back(ZipWriter().add("sample.bin", content, ZipWriter::Method::Zstd).finish());

    // A fixed seed makes each damage pattern repeat on every run, so a failure can be reproduced.
    std::mt19937 engine(1234);
    for (const auto& original : archives) {
        for (int round = 0; round < 40; ++round) {
            std::string damaged = original;
            // One to eight bytes per round, each set to a random value at a random position, which
            // may leave it unchanged.
            const int flips = 1 + static_cast<int>(engine() % 8);
            for (int i = 0; i < flips; ++i) {
                damaged[engine() % damaged.size()] = static_cast<char>(engine() & 0xFF);
            }
            auto archive = ZipArchive::open(bytes_of(damaged));
            // Failing to open is an accepted outcome; only archives that still open are read.
            if (!archive) continue;
            for (std::size_t index = 0; index < archive->size(); ++index) {
                auto decoded = read_all(*archive, index);
                // A successful read must give exactly the original content; a failure must carry a
                // non-empty message.
                if (decoded)
                    EXPECT_EQ(*decoded, content);
                else
                    EXPECT_FALSE(decoded.error().outermost().empty());
            }
        }
    }
}

TEST_P(WrittenMethods, AFailedReadStaysFailed) {
    ZipWriter::Entry entry;
    entry.name = "bin/ffmpeg";
    entry.content = "a small entry";
    entry.method = GetParam().method;
    entry.lzma_end_marker = GetParam().lzma_end_marker;
    // With a stored CRC of 0 the test expects the read to end in failure, not at zero bytes.
    entry.crc32 = 0;
    const auto archive_bytes = ZipWriter().add(entry).finish();
    auto archive = ZipArchive::open(bytes_of(archive_bytes));
    ASSERT_TRUE(archive);
    auto reader = archive->open_entry(0);
    ASSERT_TRUE(reader);
    std::vector<std::uint8_t> buffer(1024);
    auto first = reader->read(buffer);
    while (first && *first > 0) first = reader->read(buffer);
    ASSERT_FALSE(first);
    // Two further reads must repeat the first error instead of returning data or end-of-entry.
    for (int again = 0; again < 2; ++again) {
        auto later = reader->read(buffer);
        ASSERT_FALSE(later) << "read " << *later << " bytes after the failure";
        EXPECT_EQ(later.error().outermost(), first.error().outermost());
    }
}

// Sets a 32-bit field of every local and central header: the recorded uncompressed size.
void declare_uncompressed_size(std::string& archive, std::uint32_t size) {
    const auto put = [&archive](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // Each search resumes 4 bytes past the last hit, the signature's length, so every header is
    // patched once.
    for (auto at = archive.find("PK\x03\x04"); at != std::string::npos; at = archive.find("PK\x03\x04", at + 4))
        put(at + 22, size);
    for (auto at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 4))
        put(at + 24, size);
}

// Four bytes, least significant first, as Zip and XZ store integers.
std::string little_endian(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A few bytes that ask the decoder for a 4 GiB dictionary are refused before it reserves anything.
TEST(ZipRobustness, ForgedDictionarySizesAreRefused) {
    // LZMA: version, properties size 5, then lc/lp/pb and a dictionary of 4 GiB - 1.
    const std::string lzma =
        std::string("\x09\x14\x05\x00\x5D", 5) + little_endian(0xFFFFFFFFU) + std::string(16, '\0');
    // XZ: a stream header, then a block header whose LZMA2 filter names the largest dictionary.
    std::string xz =
        std::string("\xFD"
                    "7zXZ\x00\x00\x01",
                    8) +
        little_endian(static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>("\x00\x01"), 2)));
    std::string block = std::string("\x02\x00\x21\x01\x28\x00\x00\x00", 8);
    // The block header ends with a CRC-32 over the bytes before it, so the decoder gets past
    // header checks to the dictionary setting.
    block += little_endian(
        static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(block.data()), block.size())));
    xz += block + std::string(16, '\0');

    struct Case {
        const char* name;
        ZipWriter::Method method;
        std::string raw;
        std::string error;
    };
    const Case cases[] = {
        {"lzma", ZipWriter::Method::Lzma, lzma,
         "invalid Zip archive: corrupt LZMA data (dictionary larger than 256 MiB)"},
        {"xz", ZipWriter::Method::Xz, xz, "invalid Zip archive: corrupt XZ data (memory limit reached)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipWriter::Entry entry;
        entry.name = "ffmpeg.exe";
        entry.raw = {static_cast<std::uint16_t>(c.method), c.raw};
        auto archive_bytes = ZipWriter().add(entry).finish();
        // The entry now claims nearly 4 GiB of output, so the refusal has to come from the
        // dictionary or memory limit named in each expected message.
        declare_uncompressed_size(archive_bytes, 0xFFFFFFF0U);
        auto archive = ZipArchive::open(bytes_of(archive_bytes));
        ASSERT_TRUE(archive) << archive.error().describe();
        auto decoded = read_all(*archive, 0);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().outermost(), c.error);
    }
}

} // namespace
} // namespace corvellan::platform
