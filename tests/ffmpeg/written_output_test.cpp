/*
 * Tests check_written_file and check_written_mp4, which decide whether an output file on disk is
 * usable. MP4 cases are built byte by byte from boxes: a 32-bit big-endian length that includes
 * the 8-byte header, a four-character type, then the payload. A length of 1 means a 64-bit length
 * follows, and 0 means the box runs to the end of the file. A whole file needs every box complete
 * and a 'moov' box somewhere. Each fault is matched by a piece of the error text, which is
 * prefixed by the path and " is unusable: ".
 */
#include "ffmpeg/written_output.hpp"

#include "scratch_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvellan::ffmpeg {
namespace {

namespace fs = std::filesystem;

// Writes the lowest `bytes` bytes of value, most significant first. For example, big_endian(3008,
// 4) gives 00 00 0B C0.
std::string big_endian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The length counts the 8-byte header, so box("free", "") is 8 bytes long.
std::string box(std::string_view type, std::string_view payload) {
    return big_endian(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}
// With its length in the 64 bits after the type.
std::string large_box(std::string_view type, std::string_view payload) {
    // Length field 1, then a 64-bit length that counts the 16-byte header.
    return big_endian(1, 4) + std::string(type) + big_endian(16 + payload.size(), 8) + std::string(payload);
}
// A box whose length field says `length`, whatever follows.
std::string box_claiming(std::uint32_t length, std::string_view type, std::string_view payload) {
    return big_endian(length, 4) + std::string(type) + std::string(payload);
}

// 32, 8, 3008 and 116 bytes long.
const std::string ftyp = box("ftyp", "isom0200isomiso2avc1mp41");
const std::string free_box = box("free", "");
const std::string media = box("mdat", std::string(3000, 'm'));
// moov holds an mvhd of 8 + 100 bytes, so it is 8 + 108 = 116 bytes in all.
const std::string index_box = box("moov", box("mvhd", std::string(100, '\0')));

struct Mp4Case {
    const char* name;
    std::string bytes;
    // Empty when the file is whole; else a piece of the error's text.
    const char* fault;
};

void PrintTo(const Mp4Case& c, std::ostream* out) { *out << c.name; }

class Mp4Files : public ::testing::TestWithParam<Mp4Case> {
protected:
    testing::ScratchFolder scratch_;
};

TEST_P(Mp4Files, AreWholeOnlyWithEveryBoxCompleteAndAnIndex) {
    const auto file = scratch_.write_file("video_subbed.mp4", GetParam().bytes);
    const auto checked = check_written_mp4(file);
    // An empty fault means the file must pass. Otherwise the text must start with the path and
    // contain the fault.
    if (std::string_view(GetParam().fault).empty()) {
        EXPECT_TRUE(checked) << checked.error().describe();
        return;
    }
    ASSERT_FALSE(checked);
    EXPECT_THAT(checked.error().describe(), ::testing::StartsWith(file.string() + " is unusable: "));
    EXPECT_THAT(checked.error().describe(), ::testing::HasSubstr(GetParam().fault));
}

// Offsets follow from the box sizes. The mdat after ftyp starts at 32 and ends at 3040, so cutting
// the file to 1032 bytes leaves it 2008 short. A moov after ftyp and mdat starts at 3040, and cut
// to 50 of its 116 bytes it runs 66 past. After ftyp and moov, the large header at 148 has only 10
// of its 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Mp4Files,
    ::testing::Values(
        Mp4Case{"IndexAtTheEnd", ftyp + free_box + media + index_box, ""},
        Mp4Case{"IndexFirst", ftyp + index_box + media, ""},
        Mp4Case{"LargeMediaBox", ftyp + large_box("mdat", std::string(500, 'm')) + index_box, ""},
        Mp4Case{"MediaBoxToTheEndAfterTheIndex", ftyp + index_box + box_claiming(0, "mdat", "rest"), ""},
        // What a full device leaves: the media data's length never filled in, and no index.
        Mp4Case{"CutOffWithoutIndex", ftyp + free_box + box_claiming(0, "mdat", std::string(2000, 'm')),
                "no 'moov' box"},
        Mp4Case{"MediaCutShort", ftyp + media.substr(0, 1000), "the 'mdat' box at byte 32 runs 2008 bytes past"},
        Mp4Case{"IndexCutShort", ftyp + media + index_box.substr(0, 50),
                "the 'moov' box at byte 3040 runs 66 bytes past"},
        Mp4Case{"StrayBytesAtTheEnd", ftyp + media + index_box + "abc", "3 stray bytes after the last box"},
        Mp4Case{"LargeHeaderCutShort", ftyp + index_box + std::string("\0\0\0\1mdat\0\0", 10),
                "the 'mdat' box at byte 148 is cut off in its header"},
        Mp4Case{"LengthBelowTheHeader", ftyp + box_claiming(4, "moov", "xxxx"), "claims 4 bytes, less than"},
        Mp4Case{"UnprintableType", ftyp + box_claiming(9000, std::string("\x01\xffmo", 4), ""), "the '??mo' box"},
        Mp4Case{"NoIndexAtAll", ftyp + media, "no 'moov' box"}),
    [](const auto& test) { return std::string(test.param.name); });

class WrittenFiles : public ::testing::Test {
protected:
    testing::ScratchFolder scratch_;
};

TEST_F(WrittenFiles, MustBeThereAndHoldSomething) {
    const auto some = scratch_.write_file("audio.flac", "fLaC");
    EXPECT_TRUE(check_written_file(some));
    // A path that passes through '.' is still accepted.
    EXPECT_TRUE(check_written_file(scratch_.path() / "." / "audio.flac"));

    const auto empty = scratch_.write_file("empty.flac");
    const auto folder = scratch_.make_folder("folder.mp4");
    const auto fifo = scratch_.path() / "fifo.mp4";
    // The FIFO and the bound Unix socket below give files of other types at .mp4 paths.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socket_path = scratch_.path() / "socket.mp4";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy stops one byte short, so the zero from value-initialisation keeps sun_path terminated.
    socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto dangling = scratch_.path() / "dangling.mp4";
    // A link to a missing target must fail like a missing file.
    fs::create_symlink(scratch_.path() / "nowhere", dangling);

    struct Case {
        fs::path path;
        const char* fault;
    };
    const Case cases[] = {
        {scratch_.path() / "missing.mp4", "No such file or directory"},
        {dangling, "No such file or directory"},
        {empty, "empty"},
        {folder, "not a regular file"},
        // Neither is opened: a pipe would block the run for good.
        {fifo, "not a regular file"},
        {socket_path, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Both checks must give the same exact text for faults found before any box is read.
        for (const auto& checked : {check_written_file(c.path), check_written_mp4(c.path)}) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().describe(), c.path.string() + " is unusable: " + c.fault);
        }
    }
    ::close(listener);
}

} // namespace
} // namespace corvellan::ffmpeg
