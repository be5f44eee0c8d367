/*
 * Table-driven checks of how a subtitle file path becomes an FFmpeg subtitles filter, comparing
 * subtitles_filter_posix and subtitles_filter_windows with exact expected texts for each case.
 * Each case names one hazard: a drive letter, an apostrophe, filter-graph punctuation, '=', ':',
 * spaces at the ends, or an empty path.
 */
#include "ffmpeg/filter_escaping.hpp"

#include <gtest/gtest.h>

namespace corvellan::ffmpeg {
namespace {

struct FilterCase {
    const char* name;
    std::string path;
    std::string posix;
    std::string windows;
};

// Lets gtest print only the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class SubtitlesFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SubtitlesFilter, EscapesThePathForBothLevels) {
    // The two forms differ only for backslashes: in the DriveLetter case the POSIX form doubles
    // them while the Windows form turns them into '/', and both escape the drive colon.
    EXPECT_EQ(subtitles_filter_posix(GetParam().path), GetParam().posix);
    EXPECT_EQ(subtitles_filter_windows(GetParam().path), GetParam().windows);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubtitlesFilter,
    ::testing::Values(
        FilterCase{"PlainPathUnchanged", "/data/job/subtitles.fr.srt", "subtitles='/data/job/subtitles.fr.srt'",
                   "subtitles='/data/job/subtitles.fr.srt'"},
        FilterCase{"DriveLetter", R"(D:\out\job\subtitles.fr.srt)", R"(subtitles='D\:\\out\\job\\subtitles.fr.srt')",
                   R"(subtitles='D\:/out/job/subtitles.fr.srt')"},
        // Level one escapes the quote as \' ; level two closes the quote, adds \' and reopens.
        FilterCase{"Apostrophe", "/v/l'été/s.srt", R"(subtitles='/v/l\'\''été/s.srt')",
                   R"(subtitles='/v/l\'\''été/s.srt')"},
        FilterCase{"GraphSpecialsAreLiteralInsideQuotes", "/v/[a], b; c/s.srt", "subtitles='/v/[a], b; c/s.srt'",
                   "subtitles='/v/[a], b; c/s.srt'"},
        FilterCase{"EqualsWouldNameAnOption", "/v/x=y/s.srt", R"(subtitles='/v/x\=y/s.srt')",
                   R"(subtitles='/v/x\=y/s.srt')"},
        FilterCase{"ColonInAFolderName", "/v/10:30/s.srt", R"(subtitles='/v/10\:30/s.srt')",
                   R"(subtitles='/v/10\:30/s.srt')"},
        FilterCase{"SpacesAtTheEndsSurviveTrimming", " a ", R"(subtitles='\ a\ ')", R"(subtitles='\ a\ ')"},
        FilterCase{"Empty", "", "subtitles=''", "subtitles=''"}));

} // namespace
} // namespace corvellan::ffmpeg
