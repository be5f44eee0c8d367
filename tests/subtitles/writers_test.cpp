/*
 * Tests the subtitle file writers and the cue-text cleaners they use. Each writer test gets a
 * fresh temporary folder and compares the file read back byte for byte. The checks cover SRT
 * numbering, the VTT header, the escaping each format needs so text cannot end a cue early or fake
 * a timing line, and how a failure to create or write a file is reported as an error chain.
 */
#include "subtitles/cue_text.hpp"
#include "subtitles/writers.hpp"

#include "platform/os/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvellan::subtitles {
namespace {

using types::TranslatedSegment;

// Opening at the end makes tellg the file size, and binary mode keeps line endings exactly as
// written.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// text_en is a filler that must never appear in output, since the writers print text_fr.
TranslatedSegment cue(double start, double end, std::string text_fr) {
    return {.start = start, .end = end, .text_en = "unused", .text_fr = std::move(text_fr)};
}

class Writers : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body, and folder_ stays empty until the folder
    // exists.
    void SetUp() override {
        auto created = platform::TemporaryFolder::create("corvellan-subtitles-");
        ASSERT_TRUE(created) << created.error().describe();
        folder_.emplace(std::move(*created));
    }
    std::filesystem::path file(const char* name) const { return folder_->path() / name; }

    std::optional<platform::TemporaryFolder> folder_;
};

// The times match rows of the cue-time table, and the long line matches the wrapping table, so
// expected files can be derived from both.
const std::vector<TranslatedSegment> three_cues{
    cue(0.0, 2.3, "Bonjour."),
    cue(2.5, 3661.5, "Je ne sais pas si nous pourrons arriver à temps pour la réunion."),
    // Written as they come: an end before its start is not corrected.
    cue(12.34, 10.2, "Fin"),
};

// Each SRT cue is its number from 1, its timing line, its text and a blank line, including after
// the last cue.
TEST_F(Writers, SrtIsNumberedCuesEachEndedByABlankLine) {
    ASSERT_TRUE(write_srt(three_cues, file("subtitles.fr.srt")));
    EXPECT_EQ(read_file(file("subtitles.fr.srt")),
              "1\n00:00:00,000 --> 00:00:02,299\nBonjour.\n\n"
              "2\n00:00:02,500 --> 01:01:01,500\n"
              "Je ne sais pas si nous pourrons arriver à\ntemps pour la réunion.\n\n"
              "3\n00:00:12,339 --> 00:00:10,199\nFin\n\n");
}

// VTT starts with the header and a blank line, and its cues carry no numbers.
TEST_F(Writers, VttIsTheHeaderAndUnnumberedCues) {
    ASSERT_TRUE(write_vtt(three_cues, file("subtitles.fr.vtt")));
    EXPECT_EQ(read_file(file("subtitles.fr.vtt")),
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:02.299\nBonjour.\n\n"
              "00:00:02.500 --> 01:01:01.500\n"
              "Je ne sais pas si nous pourrons arriver à\ntemps pour la réunion.\n\n"
              "00:00:12.339 --> 00:00:10.199\nFin\n\n");
}

// With no cues, SRT writes zero bytes while VTT still writes its header.
TEST_F(Writers, NoSegmentsGiveAnEmptySrtAndAHeaderOnlyVtt) {
    ASSERT_TRUE(write_srt({}, file("a.srt")));
    ASSERT_TRUE(write_vtt({}, file("a.vtt")));
    EXPECT_EQ(read_file(file("a.srt")), "");
    EXPECT_EQ(read_file(file("a.vtt")), "WEBVTT\n\n");
}

// Blank text still gets its own empty line, so each cue ends in three newlines.
TEST_F(Writers, EmptyOrBlankTextGivesAnEmptyTextLine) {
    const std::vector<TranslatedSegment> cues{cue(0, 1, ""), cue(1, 2, " \n\t ")};
    ASSERT_TRUE(write_srt(cues, file("a.srt")));
    ASSERT_TRUE(write_vtt(cues, file("a.vtt")));
    EXPECT_EQ(read_file(file("a.srt")), "1\n00:00:00,000 --> 00:00:01,000\n\n\n2\n00:00:01,000 --> 00:00:02,000\n\n\n");
    EXPECT_EQ(read_file(file("a.vtt")),
              "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n\n\n00:00:01.000 --> 00:00:02.000\n\n\n");
}

// In SRT the blank line, which would end the cue, is dropped and --> becomes ->, with markup left
// alone. VTT drops the blank line too and escapes <, > and &.
TEST_F(Writers, TextThatWouldBreakTheFileIsMadeSafe) {
    const std::vector<TranslatedSegment> cues{cue(0, 1, "Oui.\n\nNon --> <i>peut-être</i> & voilà")};
    ASSERT_TRUE(write_srt(cues, file("a.srt")));
    ASSERT_TRUE(write_vtt(cues, file("a.vtt")));
    EXPECT_EQ(read_file(file("a.srt")), "1\n00:00:00,000 --> 00:00:01,000\nOui.\nNon -> <i>peut-être</i> & voilà\n\n");
    EXPECT_EQ(read_file(file("a.vtt")),
              "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nOui.\nNon --&gt; &lt;i&gt;peut-être&lt;/i&gt; &amp; voilà\n\n");
}

// The 1000 bytes already there are gone, not overwritten in part.
TEST_F(Writers, AnExistingFileIsTruncated) {
    std::ofstream(file("a.srt")) << std::string(1000, 'x');
    ASSERT_TRUE(write_srt({cue(0, 1, "Oui")}, file("a.srt")));
    EXPECT_EQ(read_file(file("a.srt")), "1\n00:00:00,000 --> 00:00:01,000\nOui\n\n");
}

// A missing parent folder fails at creation. The outermost message names the format and the root
// is the ENOENT text, and no file is left behind.
TEST_F(Writers, AFileThatCannotBeCreatedNamesTheFormatOverTheSystemError) {
    const auto missing = folder_->path() / "missing" / "x";
    const auto srt = write_srt(three_cues, missing);
    const auto vtt = write_vtt(three_cues, missing);
    ASSERT_FALSE(srt);
    ASSERT_FALSE(vtt);
    EXPECT_EQ(srt.error().outermost(), "Failed to create SRT file");
    EXPECT_EQ(vtt.error().outermost(), "Failed to create VTT file");
    EXPECT_EQ(srt.error().root(), std::strerror(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// /dev/full opens but every write fails with ENOSPC, so the chain holds only the system message.
// An empty SRT writes no bytes and succeeds, while an empty VTT still writes its header and fails.
TEST(WritersOnAFullDevice, AFailedWriteIsTheSystemErrorAlone) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const auto srt = write_srt(three_cues, "/dev/full");
    const auto vtt = write_vtt({}, "/dev/full");
    ASSERT_FALSE(srt);
    ASSERT_FALSE(vtt);
    EXPECT_EQ(srt.error().chain(), std::vector<std::string>{std::strerror(ENOSPC)});
    EXPECT_EQ(vtt.error().chain(), std::vector<std::string>{std::strerror(ENOSPC)});
    EXPECT_TRUE(write_srt({}, "/dev/full")) << "an empty list writes nothing";
}

struct CueTextCase {
    const char* name;
    std::string wrapped;
    std::string srt;
    std::string vtt;
};

void PrintTo(const CueTextCase& c, std::ostream* os) { *os << c.name; }

class CueText : public ::testing::TestWithParam<CueTextCase> {};

TEST_P(CueText, KeepsEveryCueInOnePiece) {
    EXPECT_EQ(srt_cue_text(GetParam().wrapped), GetParam().srt);
    EXPECT_EQ(vtt_cue_text(GetParam().wrapped), GetParam().vtt);
}

// Lines blank after trimming, no-break spaces included, are dropped, and \r and \r\n both break
// lines. In SRT any run of dashes ending in > shrinks to ->, so a--->b gives a->b. VTT keeps the
// dashes and escapes only <, > and &, even when the text is already escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, CueText,
    ::testing::Values(
        CueTextCase{"PlainTwoLines", "Bonjour à\ntous", "Bonjour à\ntous", "Bonjour à\ntous"},
        CueTextCase{"BlankLinesDropped", "\nUn\n\n \t\nDeux\n", "Un\nDeux", "Un\nDeux"},
        CueTextCase{"NoBreakSpaceOnlyLineIsBlank", "Un\n\u00A0\u202F\nDeux", "Un\nDeux", "Un\nDeux"},
        CueTextCase{"CarriageReturnsAreLineBreaks", "Un\r\n\r\nDeux\rTrois\r", "Un\nDeux\nTrois", "Un\nDeux\nTrois"},
        CueTextCase{"SpacesInsideALineStay", "  Un  deux ", "  Un  deux ", "  Un  deux "},
        CueTextCase{"MarkupEscapedInVttOnly", "a<b>&c -->", "a<b>&c ->", "a&lt;b&gt;&amp;c --&gt;"},
        CueTextCase{"TimingLineInTheTextIsNoTimingInSrt", "Oui.\n00:00:50,000 --> 00:59:00,000\nPIRATE",
                    "Oui.\n00:00:50,000 -> 00:59:00,000\nPIRATE", "Oui.\n00:00:50,000 --&gt; 00:59:00,000\nPIRATE"},
        CueTextCase{"LongerArrowsLeaveNoArrow", "a--->b ---->c -->>", "a->b ->c ->>", "a---&gt;b ----&gt;c --&gt;&gt;"},
        CueTextCase{"AlreadyEscapedIsEscapedAgain", "&amp;", "&amp;", "&amp;amp;"}, CueTextCase{"Empty", "", "", ""}));

} // namespace
} // namespace corvellan::subtitles
