/*
 * Checks the naming helpers job_folder_stem, format_job_timestamp and create_job_folder against
 * tables of cases. The stem cases show that only the last extension is dropped and that special
 * characters are kept. The creation cases fill a scratch folder with taken entries, as folders or,
 * when the entry ends in ".file", as files. They then check that the first free name is made as a
 * new, empty directory, trying the base first and then base_2, base_3 and so on in order. A
 * missing parent folder is reported with the system's error text.
 */
#include "lib/pipeline.hpp"

#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace corvellan::lib {
namespace {

struct StemCase {
    const char* name;
    const char* path;
    const char* stem;
};

// gtest prints a parameter through PrintTo, so each case shows by its name instead of as a byte
// dump.
void PrintTo(const StemCase& c, std::ostream* os) { *os << c.name; }

class JobFolderStem : public ::testing::TestWithParam<StemCase> {};

TEST_P(JobFolderStem, IsTheNameWithoutItsLastExtension) {
    EXPECT_EQ(job_folder_stem(GetParam().path), GetParam().stem);
}

// "/v/.mp4" keeps ".mp4" because a name whose only dot comes first has no extension; "a." drops
// just the dot. Names that are not valid UTF-8, are "..", or are empty fall back to "video".
INSTANTIATE_TEST_SUITE_P(Table, JobFolderStem,
                         ::testing::Values(StemCase{"Accented", "/v/Réunion.mkv", "Réunion"},
                                           StemCase{"OnlyADotFirst", "/v/.mp4", ".mp4"},
                                           StemCase{"SeveralDots", "/v/a.b.c.avi", "a.b.c"},
                                           StemCase{"TwoExtensions", "archive.tar.gz", "archive.tar"},
                                           StemCase{"NoExtension", "/v/no extension", "no extension"},
                                           StemCase{"SpecialsKept", "l'été [1].mov", "l'été [1]"},
                                           StemCase{"TrailingDot", "a.", "a"},
                                           StemCase{"NotUtf8", "/v/caf\xE9.mp4", "video"},
                                           StemCase{"ParentFolder", "/v/..", "video"}, StemCase{"Empty", "", "video"}));

TEST(JobTimestamp, IsZeroPaddedLocalDateAndTime) {
    std::tm at{};
    // tm_year counts from 1900 and tm_mon from zero, so 2 prints as 03; every field below the year
    // is padded to two digits, so 9, 5 and 7 become 09, 05 and 07.
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 2;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 7;
    EXPECT_EQ(format_job_timestamp(at), "20260302_090507");
}

struct TakenCase {
    const char* name;
    std::vector<const char*> taken;
    const char* expected;
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

class JobFolderCreation : public ::testing::TestWithParam<TakenCase> {};

TEST_P(JobFolderCreation, NeverReusesAFolderOrFileThatIsThere) {
    testing::ScratchFolder scratch;
    for (const char* name : GetParam().taken) {
        // Entries ending in ".file" become files named without those 5 characters, so a plain file
        // can hold the name the folder wants.
        if (std::string_view(name).ends_with(".file"))
            scratch.write_file(std::string(name, std::strlen(name) - 5), "x");
        else
            scratch.make_folder(name);
    }
    const auto created = create_job_folder(scratch.path(), "clip_20260302_090507");
    ASSERT_TRUE(created) << created.error().describe();
    EXPECT_EQ(*created, scratch.path() / GetParam().expected);
    EXPECT_TRUE(std::filesystem::is_directory(*created));
    EXPECT_TRUE(std::filesystem::is_empty(*created));
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobFolderCreation,
    ::testing::Values(
        TakenCase{"Free", {}, "clip_20260302_090507"},
        TakenCase{"Taken", {"clip_20260302_090507"}, "clip_20260302_090507_2"},
        TakenCase{"TwiceTaken", {"clip_20260302_090507", "clip_20260302_090507_2"}, "clip_20260302_090507_3"},
        // A gap is filled: only the name itself and its suffixes in order are tried.
        TakenCase{"GapFilled", {"clip_20260302_090507", "clip_20260302_090507_3"}, "clip_20260302_090507_2"},
        TakenCase{"AFileOfThatName", {"clip_20260302_090507.file"}, "clip_20260302_090507_2"}));

TEST(JobFolderCreation, AMissingOutputFolderIsTheSystemsError) {
    testing::ScratchFolder scratch;
    const auto created = create_job_folder(scratch.path() / "missing", "clip");
    ASSERT_FALSE(created);
    // outermost is the outer message of the error chain; it ends with the system's text for
    // ENOENT, since the parent folder does not exist.
    EXPECT_EQ(created.error().outermost(), "Failed to create job directory: " +
                                               std::make_error_code(std::errc::no_such_file_or_directory).message());
}

} // namespace
} // namespace corvellan::lib
