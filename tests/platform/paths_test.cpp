/*
 * Table-driven tests fix how search-path values are split under Windows and POSIX rules, how paths
 * are joined, when a path counts as existing, how executable names are formed, and how raw path
 * bytes are checked as UTF-8 and shown with U+FFFD replacements. Each parameterised suite pairs a
 * case struct with a PrintTo overload so a failing case is named by its label. Platform-dependent
 * expectations are chosen by _WIN32 at compile time, so each build checks only its own rule.
 */
#include "platform/os/paths.hpp"

#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvellan::platform {
namespace {

using Entries = std::vector<std::string>;

// One row of a split table: a label for test output, the raw variable value, and the exact entries
// expected, in order and with empty entries kept.
struct SplitCase {
    const char* name;
    const char* value;
    Entries entries;
};

// gtest finds this by argument-dependent lookup and prints only the label instead of dumping the
// fields.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class WindowsSearchPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsSearchPath, SplitsOnUnquotedSemicolonsAndKeepsEmptyEntries) {
    // The whole vector is compared, so count, order and empty strings all matter: ";;" in the
    // middle yields one empty entry and a trailing ";" yields one more.
    EXPECT_EQ(split_search_path_windows(GetParam().value), GetParam().entries);
}

// An empty value gives one empty entry, not none, and a lone ";" gives two; quotes only toggle a
// state and are dropped, so a quoted ";" stays inside its entry.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsSearchPath,
    ::testing::Values(SplitCase{"EmptyEntries", R"(C:\a;;C:\b;)", {R"(C:\a)", "", R"(C:\b)", ""}},
                      SplitCase{"QuotedSemicolon", R"("C:\Tools;x\bin";C:\y)", {R"(C:\Tools;x\bin)", R"(C:\y)"}},
                      SplitCase{"EmptyValue", "", {""}}, SplitCase{"OnlySeparator", ";", {"", ""}},
                      SplitCase{"OneEntry", R"(C:\one)", {R"(C:\one)"}},
                      // A quote switches anywhere, also inside a word, and quotes are never kept.
                      SplitCase{"QuoteInsideAWord", R"(C:\Pro"gram;Fi"les;D:)", {R"(C:\Program;Files)", "D:"}},
                      SplitCase{"EmptyQuotes", R"("";a)", {"", "a"}},
                      // An unclosed quote runs to the end of the value.
                      SplitCase{"UnclosedQuote", R"(a;"b;c)", {"a", "b;c"}},
                      // The colon means nothing here.
                      SplitCase{"ColonIsOrdinary", "/usr/bin:/bin", {"/usr/bin:/bin"}}));

class PosixSearchPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PosixSearchPath, SplitsOnColonsWithEmptyEntriesAsTheCurrentFolder) {
    // Unlike the Windows splitter, each empty entry becomes ".", so "/a::/b:" gives four entries
    // with "." second and fourth, and an empty value yields {"."}.
    EXPECT_EQ(split_search_path_posix(GetParam().value), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Table, PosixSearchPath,
                         ::testing::Values(SplitCase{"TwoEntries", "/usr/bin:/bin", {"/usr/bin", "/bin"}},
                                           SplitCase{"EmptyEntries", "/a::/b:", {"/a", ".", "/b", "."}},
                                           SplitCase{"LeadingEmpty", ":/a", {".", "/a"}},
                                           SplitCase{"EmptyValue", "", {"."}},
                                           SplitCase{"Relative", "rel/bin", {"rel/bin"}},
                                           // Quotes and semicolons are ordinary characters here.
                                           SplitCase{"QuotesAreOrdinary", R"("/x;y":/z)", {R"("/x;y")", "/z"}}));

// Each branch uses a separator the other rule treats as ordinary, so a build that picked the wrong
// rule would get one entry instead of two.
TEST(SearchPath, TheBuildPlatformPicksItsRule) {
#ifdef _WIN32
    EXPECT_EQ(split_search_path("a;b"), (Entries{"a", "b"}));
#else
    EXPECT_EQ(split_search_path("a:b"), (Entries{"a", "b"}));
#endif
}

// An empty base gives the bare name, and a base already ending in "/" gets no second one.
TEST(JoinPath, PutsOneSeparatorAndNothingElse) {
    EXPECT_EQ(join_path("", "ffmpeg").native(), "ffmpeg");
    EXPECT_EQ(join_path("/usr/bin", "ffmpeg").native(), "/usr/bin/ffmpeg");
    EXPECT_EQ(join_path("/usr/bin/", "ffmpeg").native(), "/usr/bin/ffmpeg");
    EXPECT_EQ(join_path("rel", "ffmpeg").native(), "rel/ffmpeg");
    // Nothing is normalised or made absolute, and letter case is kept.
    EXPECT_EQ(join_path("./A/../B", "Bin").native(), "./A/../B/Bin");
}

// path_exists follows links, so the dangling link counts as missing; a path below a regular file
// and the empty path are expected to give false, not an error.
TEST(PathExists, ReadsMetadataThroughLinks) {
    testing::ScratchFolder scratch;
    const auto file = scratch.write_file("file");
    const auto folder = scratch.make_folder("folder");
    std::filesystem::create_symlink(file, scratch.path() / "link-to-file");
    std::filesystem::create_symlink(scratch.path() / "missing", scratch.path() / "broken-link");

    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(path_exists(folder));
    EXPECT_TRUE(path_exists(scratch.path() / "link-to-file"));
    EXPECT_FALSE(path_exists(scratch.path() / "broken-link"));
    EXPECT_FALSE(path_exists(scratch.path() / "missing"));
    EXPECT_FALSE(path_exists(file / "below-a-file"));
    EXPECT_FALSE(path_exists(""));
}

TEST(ExecutableName, HasTheExtensionOnlyOnWindows) {
#ifdef _WIN32
    EXPECT_EQ(executable_name("ffmpeg"), "ffmpeg.exe");
#else
    EXPECT_EQ(executable_name("ffmpeg"), "ffmpeg");
#endif
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string display; // the lossy text form
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Paths : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Paths, AreCheckedAndShownLossily) {
    const auto& c = GetParam();
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(path_to_display_text(std::filesystem::path(c.bytes)), c.display);
}

// The replacement character U+FFFD as UTF-8 bytes.
const std::string replacement = "\xEF\xBF\xBD";

// A cut-short but otherwise valid prefix becomes one replacement, while bytes that cannot start or
// continue any valid sequence become one each, so the four-byte "AboveTheLast" row gives four.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Paths,
    ::testing::Values(Utf8Case{"Ascii", "/videos/plain.mp4", true, "/videos/plain.mp4"},
                      Utf8Case{"NonAscii", "/vidéos/été→字😀.mp4", true, "/vidéos/été→字😀.mp4"},
                      Utf8Case{"Empty", "", true, ""},
                      Utf8Case{"InvalidByte",
                               "a\xff"
                               "b",
                               false, "a" + replacement + "b"},
                      // A lone continuation byte and a lead byte that never starts a sequence.
                      Utf8Case{"LoneContinuation", "\x80", false, replacement},
                      Utf8Case{"NeverALead", "\xc1\xbf", false, replacement + replacement},
                      // Overlong forms, surrogates and code points above U+10FFFF are ill-formed.
                      Utf8Case{"Overlong", "\xe0\x80\xaf", false, replacement + replacement + replacement},
                      Utf8Case{"Surrogate", "\xed\xa0\x80", false, replacement + replacement + replacement},
                      Utf8Case{"AboveTheLast", "\xf4\x90\x80\x80", false,
                               replacement + replacement + replacement + replacement},
                      // A sequence cut short becomes one replacement, and what follows is kept.
                      Utf8Case{"CutShort", "x\xe2\x82y", false, "x" + replacement + "y"},
                      Utf8Case{"CutShortAtTheEnd", "\xf0\x9f\x98", false, replacement},
                      Utf8Case{"ValidThenCutShort", "\xe2\x82\xac\xe2\x82", false, "€" + replacement}));

} // namespace
} // namespace corvellan::platform
