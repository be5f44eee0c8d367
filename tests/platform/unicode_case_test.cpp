#include "platform/text/unicode_case.hpp"

#include <gtest/gtest.h>

namespace corvellan::platform {
namespace {

TEST(UnicodeLowerCase, MapsEveryScriptNotOnlyAscii) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"BUILD/BIN/FFMPEG.EXE", "build/bin/ffmpeg.exe"},
        {"Über/ÇA/Ärger", "über/ça/ärger"},
        {"ВИДЕО/FFMPEG", "видео/ffmpeg"},
        // Kelvin sign and the Turkish capital dotted I lower-case into Latin letters.
        {"\u212A", "k"},
        {"\u0130", "i\u0307"},
        // A capital sigma at the end of a word takes its final form.
        {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
        {"ｆｆｍｐｅｇ", "ｆｆｍｐｅｇ"},
        {"already lower", "already lower"},
        {"", ""},
        // Ill-formed input comes out as U+FFFD, one per maximal bad sequence.
        {"A\xC3(B", "a\uFFFD(b"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(to_lower(input), expected) << input;
}

} // namespace
} // namespace corvellan::platform
