/*
 * Tests the download-progress log lines, the size line, saturating_percent and is_ffmpeg_entry,
 * each against a table of cases. Every progress case uses a fresh DownloadProgress fed its chunks
 * in order.
 */
#include "ffmpeg/download.hpp"
#include "ffmpeg/lookup.hpp"
#include "ffmpeg/unpack.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace corvellan::ffmpeg {
namespace {

// One mebibyte, 2^20 bytes; the expected lines print mebibytes under the label "MB".
constexpr std::uint64_t mib = 1'048'576;

// label names the case in failure traces, total is the announced length (0 when none is
// announced), and chunks are the byte counts passed to add in order.
struct ProgressCase {
    const char* label;
    std::uint64_t total;
    std::vector<std::uint64_t> chunks;
    // The chunk (1-based) after which each line is logged, and the line.
    std::vector<std::pair<std::size_t, std::string>> lines;
};

// Percentages are truncated: 5 of 12 MiB is 41.67% and logs as 41. A chunk that takes the total
// across a multiple of 5 MiB logs once, so 3 MiB then 3 MiB logs at the second chunk, and one 11
// MiB chunk that passes both 5 and 10 logs a single line. With no announced length, or more data
// than announced, the percentage shows 255.
TEST(DownloadProgress, LogsOneLinePerFiveMebibytesReachedOrCrossed) {
    const std::vector<ProgressCase> cases{
        {"12 MiB in 1 MiB chunks",
         12 * mib,
         std::vector<std::uint64_t>(12, mib),
         {{5, "📥 Downloaded: 41% (5.0 MB / 12.0 MB)"}, {10, "📥 Downloaded: 83% (10.0 MB / 12.0 MB)"}}},
        {"a chunk ending exactly at 5 MiB",
         10 * mib,
         {5 * mib, 5 * mib},
         {{1, "📥 Downloaded: 50% (5.0 MB / 10.0 MB)"}, {2, "📥 Downloaded: 100% (10.0 MB / 10.0 MB)"}}},
        {"a first chunk short of 5 MiB", 10 * mib, {5 * mib - 1}, {}},
        {"crossing inside a chunk", 8 * mib, {3 * mib, 3 * mib}, {{2, "📥 Downloaded: 75% (6.0 MB / 8.0 MB)"}}},
        {"one chunk over two multiples logs once",
         20 * mib,
         {11 * mib},
         {{1, "📥 Downloaded: 55% (11.0 MB / 20.0 MB)"}}},
        {"no announced length",
         0,
         {3 * mib, 3 * mib, 3 * mib, 3 * mib},
         {{2, "📥 Downloaded: 255% (6.0 MB / 0.0 MB)"}, {4, "📥 Downloaded: 255% (12.0 MB / 0.0 MB)"}}},
        {"more than announced", mib, {6 * mib}, {{1, "📥 Downloaded: 255% (6.0 MB / 1.0 MB)"}}},
        {"empty chunks log nothing", 5 * mib, {0, 0}, {}},
    };
    // A new DownloadProgress for each case, so no count carries over between rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DownloadProgress progress(c.total);
        std::vector<std::pair<std::size_t, std::string>> lines;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            // Records the 1-based chunk number alongside each line that add returns, to compare
            // with the table.
            if (auto line = progress.add(c.chunks[i])) lines.emplace_back(i + 1, *line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The size is rounded to one decimal, not truncated: 82,000,000 bytes is 78.20 MiB, giving 78.2,
// and 52,429 bytes is about 0.05 MiB, which rounds up to 0.1.
TEST(DownloadProgress, SizeLineHasOneDecimal) {
    EXPECT_EQ(DownloadProgress(0).size_line(), "📦 Download size: 0.0 MB");
    EXPECT_EQ(DownloadProgress(83'886'080).size_line(), "📦 Download size: 80.0 MB");
    EXPECT_EQ(DownloadProgress(82'000'000).size_line(), "📦 Download size: 78.2 MB");
    EXPECT_EQ(DownloadProgress(52'429).size_line(), "📦 Download size: 0.1 MB");
}

// Values are truncated toward zero and clamped to 0 to 255, so 255.9 gives 255, negative values
// and negative infinity give 0, and NaN gives 0.
TEST(DownloadProgress, PercentSaturatesLikeAnUnsignedByte) {
    const std::vector<std::pair<double, int>> cases{
        {0.0, 0},
        {41.67, 41},
        {99.999, 99},
        {100.0, 100},
        {255.0, 255},
        {255.9, 255},
        {256.0, 255},
        {-3.5, 0},
        {std::numeric_limits<double>::infinity(), 255},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(saturating_percent(value), expected) << value;
}

TEST(FfmpegEntryRule, MatchesTheExecutableNameAtTheEndWithoutDoc) {
    // "{exe}" stands for this platform's executable name, "{EXE}" for it in capitals.
    const auto name_of = [](std::string pattern) {
        std::string upper = ffmpeg_file_name();
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& [token, value] :
             {std::pair<std::string, std::string>{"{exe}", ffmpeg_file_name()}, {"{EXE}", upper}}) {
            // Each pass searches again from the start, so every occurrence is replaced; the
            // replacement never contains the token.
            for (auto at = pattern.find(token); at != std::string::npos; at = pattern.find(token))
                pattern.replace(at, token.size(), value);
        }
        return pattern;
    };
    const std::vector<std::pair<std::string, bool>> cases{
        {"{exe}", true},
        {"build/bin/{exe}", true},
        {"build/bin/{EXE}", true},
        {"Ünïcode/BIN/{EXE}", true},
        {"build/doc/{exe}", false},
        {"Docs/{exe}", false},
        {"DOC/{exe}", false},
        {"bin/{exe}/", false},
        {"bin/{exe}.txt", false},
        {"bin/ffprobe", false},
        {"bin/ffplay", false},
        {"bin/ffprobe.exe", false},
        {"ｆｆｍｐｅｇ", false},
        {"", false},
    };
    // Rows expect a match in any letter case and only at the end of the path. They reject a path
    // with a doc or Docs folder in any case, a trailing slash or an extension, other tool names,
    // full-width letters and the empty string.
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(is_ffmpeg_entry(name_of(pattern)), expected) << pattern;
}

} // namespace
} // namespace corvellan::ffmpeg
