/*
 * Checks the reader of an answer's head. A table feeds HeadBlock one line at a time, requires it
 * to report the end exactly at the last line, and then compares the status and the ordered header
 * pairs. A separate test limits parse_content_length to plain decimal digits that fit in 64 bits.
 */
#include "platform/http/http_head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvellan::platform::http {
namespace {

// The head of an answer as the engine hands it over, line by line; the head ends at the blank
// line of a block that is the answer's own.
struct HeadCase {
    const char* name;
    // Lines keep their CRLF endings and are fed in order; only the last one may end the head.
    std::vector<std::string> lines;
    // The expected status is 0 when the status field is not three digits.
    int status;
    // Name and value pairs in the order they arrive, with the value's surrounding blanks removed:
    // "  text/plain " becomes "text/plain".
    std::vector<std::pair<std::string, std::string>> headers;
};

// gtest prints the parameter in failure messages, so it shows only the case's name rather than the
// line vectors.
void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class HeadReading : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadReading, KeepsTheAnswersOwnBlock) {
    HeadBlock block;
    bool ended = false;
    for (const auto& line : GetParam().lines) {
        // take_line returning true before the last line means the head ended too early; after the
        // loop, ended holds the result for the final line.
        ASSERT_FALSE(ended) << "the head ended before " << line;
        ended = block.take_line(line);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(block.status(), GetParam().status);
    std::vector<std::pair<std::string, std::string>> headers;
    // Headers are copied into plain pairs so that the whole list compares with one vector
    // equality.
    for (const auto& header : block.headers()) headers.emplace_back(header.name, header.value);
    EXPECT_EQ(headers, GetParam().headers);
}

// In InterimAndRedirectSkipped, the 100 and 302 blocks are passed over and the 404 block becomes
// the head, with the 302's Location dropped. In FoldedLinesJoined, lines that begin with a blank
// continue the value with one space, and an all-blank line adds nothing, giving "a b c".
INSTANTIATE_TEST_SUITE_P(
    Table, HeadReading,
    ::testing::Values(HeadCase{"Plain",
                               {"HTTP/1.1 200 OK\r\n", "Content-Type:  text/plain \r\n", "\r\n"},
                               200,
                               {{"Content-Type", "text/plain"}}},
                      HeadCase{"InterimAndRedirectSkipped",
                               {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /b\r\n",
                                "\r\n", "HTTP/2 404\r\n", "\r\n"},
                               404,
                               {}},
                      HeadCase{"RedirectWithoutLocationIsTheHead", {"HTTP/1.1 304 Not Modified\r\n", "\r\n"}, 304, {}},
                      HeadCase{"StatusOfOtherThanThreeDigits", {"HTTP/1.1 2x0 Odd\r\n", "\r\n"}, 0, {}},
                      HeadCase{"FoldedLinesJoined",
                               {"HTTP/1.1 200 OK\r\n", "X-A: a\r\n", "  b\t\r\n", " \t \r\n", "\tc\r\n", "\r\n"},
                               200,
                               {{"X-A", "a b c"}}},
                      HeadCase{"LineWithoutColonIgnored",
                               {"HTTP/1.1 200 OK\r\n", "garbage\r\n", "X: \r\n", "\r\n"},
                               200,
                               {{"X", ""}}}));

TEST(HeadReading, ContentLengthIsDecimalDigitsWithin64Bits) {
    EXPECT_EQ(parse_content_length("0"), 0u);
    // The largest 64-bit value is accepted; the value one above it is refused under the same rule
    // as a sign, a trailing blank, hex or an exponent.
    EXPECT_EQ(parse_content_length("18446744073709551615"), 18446744073709551615ULL);
    for (const char* refused : {"", "18446744073709551616", "-1", "+1", "1 ", "0x10", "1e3"})
        EXPECT_FALSE(parse_content_length(refused).has_value()) << refused;
}

} // namespace
} // namespace corvellan::platform::http
