/*
 * Checks format_cue_time against a table of seconds. The SRT form, with a comma before the
 * milliseconds, and the VTT form, with a dot, are otherwise identical.
 */
#include "subtitles/cue_time.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvellan::subtitles {
namespace {

struct TimeCase {
    double seconds;
    const char* srt;
};

// Each instance is labelled by its seconds value in GoogleTest's output.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << fmt::format("{}s", c.seconds); }

class CueTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CueTime, SrtAndVttDifferOnlyInTheSeparator) {
    const std::string srt = GetParam().srt;
    std::string vtt = srt;
    // rfind finds the last comma, the one before the milliseconds, since the hour field never
    // holds one.
    vtt[vtt.rfind(',')] = '.';
    EXPECT_EQ(format_cue_time(GetParam().seconds, ','), srt);
    EXPECT_EQ(format_cue_time(GetParam().seconds, '.'), vtt);
}

// 2.3 gives 02,299 because milliseconds are truncated and 2.3 is stored just below 2.3. Negative
// and NaN input clamp to zero, and hours keep growing past two digits (360000 s is 100 h). 1e15 s
// saturates the hours at 4294967295, while its remainder still gives 46:40: 1e15 mod 3600 is 2800
// s.
INSTANTIATE_TEST_SUITE_P(Table, CueTime,
                         ::testing::Values(TimeCase{0.0, "00:00:00,000"}, TimeCase{2.3, "00:00:02,299"},
                                           TimeCase{12.34, "00:00:12,339"}, TimeCase{10.2, "00:00:10,199"},
                                           TimeCase{2.5, "00:00:02,500"}, TimeCase{3661.5, "01:01:01,500"},
                                           TimeCase{59.999, "00:00:59,999"}, TimeCase{-0.5, "00:00:00,000"},
                                           TimeCase{-3700.0, "00:00:00,000"}, TimeCase{360000.0, "100:00:00,000"},
                                           TimeCase{std::nan(""), "00:00:00,000"},
                                           // Each field saturates on its own; the remainders of infinity are NaN.
                                           TimeCase{std::numeric_limits<double>::infinity(), "4294967295:00:00,000"},
                                           TimeCase{1e15, "4294967295:46:40,000"}));

} // namespace
} // namespace corvellan::subtitles
