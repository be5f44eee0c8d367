/*
 * Checks the JSON writer. number() must give the shortest text that reads back exactly, in plain
 * layout for decimal exponents -5 to 15 and exponent layout beyond them, and "null" for non-finite
 * values. quote() may escape only the quote, the backslash and control characters, and Writer must
 * produce compact documents. Hand-picked tables come first, then seeded random sweeps test the
 * same rules over many values, reading the output back with strtod and boost::json.
 */
#include "platform/json/json_writer.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <regex>
#include <string>

namespace corvellan::platform::json {
namespace {

struct NumberCase {
    double value;
    const char* text;
};

// All four non-finite cases expect "null", so they are printed from the value itself to tell them
// apart in a failure.
void PrintTo(const NumberCase& c, std::ostream* out) {
    if (std::isnan(c.value))
        *out << (std::signbit(c.value) ? "-NaN" : "NaN");
    else if (std::isinf(c.value))
        *out << (c.value < 0 ? "-Infinity" : "Infinity");
    else
        *out << c.text;
}

class JsonNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumber, IsShortestExactWithThePlainOrExponentLayout) {
    const auto [value, text] = GetParam();
    const auto written = number(value);
    EXPECT_EQ(written, text);
    // Non-finite values are skipped because "null" does not read back as a number.
    if (std::isfinite(value)) {
        // The text must read back to the very same bits, sign of zero included.
        const double back = std::strtod(written.c_str(), nullptr);
        // Bit patterns are compared instead of using ==, because 0.0 == -0.0 holds and == would
        // miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << written;
    }
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// Plain layout always keeps a fraction, as in "100.0". Exponent layout has no leading zeros and
// always carries a sign: 0.000001 gives "1e-6" and 1e16 gives "1e+16".
INSTANTIATE_TEST_SUITE_P(
    Table, JsonNumber,
    ::testing::Values(NumberCase{0.0, "0.0"}, NumberCase{-0.0, "-0.0"}, NumberCase{2.0, "2.0"}, NumberCase{0.5, "0.5"},
                      NumberCase{3.25, "3.25"}, NumberCase{100.0, "100.0"}, NumberCase{12.25, "12.25"},
                      NumberCase{-7.5, "-7.5"},
                      // The edges of plain notation: decimal exponents -5 and 15 are plain, -6 and 16 not.
                      NumberCase{0.00001, "0.00001"}, NumberCase{0.000012345, "0.000012345"},
                      NumberCase{0.000001, "1e-6"}, NumberCase{1e15, "1000000000000000.0"},
                      NumberCase{9999999999999998.0, "9999999999999998.0"}, NumberCase{1e16, "1e+16"},
                      NumberCase{1.5e-7, "1.5e-7"}, NumberCase{-1.5e-7, "-1.5e-7"}, NumberCase{1.2345e20, "1.2345e+20"},
                      NumberCase{1234567.125, "1234567.125"},
                      // Long fractions keep every digit they need to round-trip, and no more.
                      NumberCase{0.1 + 0.2, "0.30000000000000004"}, NumberCase{1.0 / 3.0, "0.3333333333333333"},
                      NumberCase{2.0 / 3.0, "0.6666666666666666"}, NumberCase{123.456, "123.456"},
                      NumberCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                      NumberCase{std::numeric_limits<double>::denorm_min(), "5e-324"}, NumberCase{std::nan(""), "null"},
                      NumberCase{-std::nan(""), "null"}, NumberCase{infinity, "null"}, NumberCase{-infinity, "null"}));

TEST(JsonNumber, FloatIsShortestForItsOwnWidth) {
    // The float is written as the shortest text that reads back to the same float, not to the
    // double it widens to.
    EXPECT_EQ(number(0.1f), "0.1");
    // 16777216 is 2^24, still inside plain range, so it is written with ".0".
    EXPECT_EQ(number(16777216.0f), "16777216.0");
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControlCharacters) {
    EXPECT_EQ(quote(R"(say "hi" \ bye)"), R"("say \"hi\" \\ bye")");
    EXPECT_EQ(quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
    // Every other control character below U+0020 as \u00 and two lower-case hex digits.
    for (int c = 0; c < 0x20; ++c) {
        // The five characters with short escapes are skipped here because the check above covers
        // them.
        if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
        const std::string one(1, static_cast<char>(c));
        char expected[16];
        std::snprintf(expected, sizeof expected, "\"\\u%04x\"", c);
        EXPECT_EQ(quote(one), expected) << "character " << c;
    }
    // DEL, the solidus and everything beyond ASCII are written as they are.
    EXPECT_EQ(quote("\x7f/é→ 字"), "\"\x7f/é→ 字\"");
    // An empty string is written as just the two quotes.
    EXPECT_EQ(quote(""), R"("")");
}

// Seeded sweeps over many values, so that a fault outside the hand-picked cases still shows.
TEST(JsonNumber, AnyFiniteValueRoundTripsInTheLayoutOfItsMagnitude) {
    // A fixed seed makes any failing value reproduce on the next run.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // Exponents from -9 to 19 straddle both plain bounds, 1e-5 and 1e16, so both layouts and their
    // edges are exercised.
    std::uniform_int_distribution<int> exponent(-9, 19);
    const std::regex plain(R"(-?(0|[1-9][0-9]*)\.[0-9]+)");
    // The mantissa is a single non-zero digit, with an optional fraction that has no trailing
    // zero, and the exponent always has a sign and no leading zero, as in "1.5e-7".
    const std::regex scientific(R"(-?[1-9](\.[0-9]*[1-9])?e[+-][1-9][0-9]*)");
    for (int i = 0; i < 50000; ++i) {
        // Half of the values from raw bit patterns (every magnitude), half around the plain range.
        double value = i % 2 == 0 ? std::bit_cast<double>(random())
                                  : mantissa(random) * std::pow(10.0, exponent(random)) * (i % 4 == 1 ? -1 : 1);
        if (!std::isfinite(value)) continue;
        const auto text = number(value);
        const double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
        const double magnitude = std::fabs(value);
        // Zero counts as plain, since it is written "0.0".
        const bool in_plain_range = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
        ASSERT_TRUE(std::regex_match(text, in_plain_range ? plain : scientific)) << text;
    }
}

TEST(JsonString, AnyTextReadsBackAsItselfWithOnlyTheAllowedEscapes) {
    std::mt19937 random(77);
    // Code points weighted towards the characters that need care.
    const char32_t special[] = {'"', '\\', '/', 0x00, 0x08, 0x0B, 0x1F, 0x20, 0x7F, 0xE9, 0x2192, 0xFFFD, 0x1F600};
    // One draw in four takes any code point; the rest take from the special list.
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<std::size_t> special_index(0, std::size(special) - 1);
    std::uniform_int_distribution<char32_t> any(0, 0x10FFFF);
    const std::regex escape(R"(\\(u00[01][0-9a-f]|["\\bfnrt]))");
    for (int i = 0; i < 10000; ++i) {
        std::string text;
        for (int length = static_cast<int>(random() % 12); length > 0; --length) {
            char32_t c = pick(random) == 0 ? any(random) : special[special_index(random)];
            // Surrogate code points are replaced because they have no valid UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF) c = 'x';
            // Each character is encoded to UTF-8 by hand: 0xE9 gives the bytes C3 A9, and 0x1F600
            // takes the four-byte branch.
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else if (c < 0x800) {
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                text += static_cast<char>(0xE0 | (c >> 12));
                text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (c >> 18));
                text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        const auto written = quote(text);
        ASSERT_EQ(boost::json::parse(written).as_string(), text) << written;
        // The surrounding quotes are stripped so that only the escaped content is checked.
        const std::string inner = written.substr(1, written.size() - 2);
        // Nothing below U+0020 raw, and every backslash begins one of the allowed escapes.
        for (char c : inner) ASSERT_GE(static_cast<unsigned char>(c), 0x20) << written;
        for (auto at = inner.find('\\'); at != std::string::npos; at = inner.find('\\', at + 2)) {
            std::smatch match;
            const std::string rest = inner.substr(at);
            // match_continuous anchors the pattern at the backslash itself, not anywhere later in
            // the rest.
            ASSERT_TRUE(std::regex_search(rest, match, escape, std::regex_constants::match_continuous)) << written;
            at += static_cast<std::size_t>(match.length()) - 2;
        }
    }
}

// Keys appear in call order without sorting, and commas come from the Writer, not from the caller.
// An empty object and array are written "{}" and "[]", optional_string(nullopt) writes null, and
// number(2.0) follows number()'s layout.
TEST(JsonWriter, IsCompactWithCommasAndKeysInWrittenOrder) {
    Writer w;
    w.begin_object().key("b").integer(-1).key("a").begin_array().boolean(true).null().string("x").end_array();
    // The chain continues over several statements, so comma placement depends on state that w
    // keeps between calls.
    w.key("c").begin_object().end_object().key("d").optional_string(std::nullopt).key("e").optional_string("y");
    w.key("f").unsigned_integer(18446744073709551615u).key("g").number(2.0).key("h").begin_array().end_array();
    w.end_object();
    EXPECT_EQ(w.text(),
              R"({"b":-1,"a":[true,null,"x"],"c":{},"d":null,"e":"y","f":18446744073709551615,"g":2.0,"h":[]})");
}

} // namespace
} // namespace corvellan::platform::json
