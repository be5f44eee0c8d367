#include "platform/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvellan::platform::json {
namespace {

struct NumberCase {
    double value;
    const char* text;
};

class NumberForm : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberForm, IsShortestExactWithThePlainOrExponentLayout) {
    EXPECT_EQ(number(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberForm,
                         ::testing::Values(NumberCase{0.0, "0.0"}, NumberCase{-0.0, "-0.0"}, NumberCase{2.0, "2.0"},
                                           NumberCase{0.5, "0.5"}, NumberCase{3.25, "3.25"},
                                           NumberCase{100.0, "100.0"}, NumberCase{0.00001, "0.00001"},
                                           NumberCase{0.000001, "1e-6"}, NumberCase{1e15, "1000000000000000.0"},
                                           NumberCase{1e16, "1e+16"}, NumberCase{1.5e-7, "1.5e-7"},
                                           NumberCase{12.25, "12.25"}, NumberCase{-7.5, "-7.5"},
                                           NumberCase{0.1 + 0.2, "0.30000000000000004"},
                                           NumberCase{std::nan(""), "null"},
                                           NumberCase{std::numeric_limits<double>::infinity(), "null"},
                                           NumberCase{-std::numeric_limits<double>::infinity(), "null"}));

TEST(NumberForm, FloatIsShortestForItsOwnWidth) { EXPECT_EQ(number(0.1f), "0.1"); }

TEST(Quote, EscapesOnlyQuoteBackslashAndControlCharacters) {
    EXPECT_EQ(quote("a\"b\\c\nd\te\b\f\r"), R"("a\"b\\c\nd\te\b\f\r")");
    EXPECT_EQ(quote(std::string_view("\x01\x1f", 2)), R"("\u0001\u001f")");
    EXPECT_EQ(quote("é → /x"), "\"é → /x\"");
}

TEST(Writer, PlacesCommasAndKeepsKeyOrder) {
    Writer w;
    w.begin_object().key("b").integer(1).key("a").begin_array().boolean(true).null().string("x").end_array();
    w.key("c").begin_object().end_object().end_object();
    EXPECT_EQ(w.text(), R"({"b":1,"a":[true,null,"x"],"c":{}})");
}

} // namespace
} // namespace corvellan::platform::json
