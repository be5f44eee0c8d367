/*
 * Exercises the UTF-8 helpers: encoding, scanning one well-formed or maximal ill-formed piece,
 * lossy conversion with one U+FFFD per piece, lenient decoding, flooring offsets to character
 * starts, and Unicode white-space trimming.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace corvellan::platform {
namespace {

TEST(Utf8, AppendsEachLengthOfSequence) {
    std::string out;
    for (const char32_t c : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600'}) append_utf8(out, c);
    EXPECT_EQ(out, "A\u00e9\u20ac\U0001F600");
}

TEST(Utf8, ScansMaximalIllFormedPieces) {
    EXPECT_EQ(scan_utf8("\xE2\x82\xAC", 0).length, 3U);
    EXPECT_TRUE(scan_utf8("\xE2\x82\xAC", 0).valid);
    // A valid prefix broken by "(" makes both bytes one bad piece, leaving "(" for the next scan.
    EXPECT_EQ(scan_utf8("\xE2\x82(", 0).length, 2U);
    EXPECT_FALSE(scan_utf8("\xE2\x82(", 0).valid);
    EXPECT_EQ(scan_utf8("\xED\xA0\x80", 0).length, 1U); // a surrogate
    EXPECT_EQ(scan_utf8("\xC0\x80", 0).length, 1U);     // an overlong form
}

TEST(Utf8, ReplacesOnePieceWithOneReplacementCharacter) {
    EXPECT_TRUE(is_valid_utf8("caf\u00e9 \U0001F600"));
    EXPECT_FALSE(is_valid_utf8("caf\xC3"));
    EXPECT_EQ(to_utf8_lossy("a\xE2\x82(b"), "a\uFFFD(b");
    EXPECT_EQ(to_utf8_lossy("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(to_utf8_lossy("\xF0\x9F\x98"), "\uFFFD");
    EXPECT_EQ(to_utf8_lossy("d\u00e9j\u00e0"), "d\u00e9j\u00e0");
}

TEST(Utf8, DecodesLenientlyOneCharacterAtATime) {
    EXPECT_EQ(decode_utf8_at("\u202f!", 0).code_point, U'\u202f');
    EXPECT_EQ(decode_utf8_at("\u202f!", 0).length, 3U);
    // Unlike scan_utf8, a bad byte decodes as its own value with length 1 instead of failing.
    EXPECT_EQ(decode_utf8_at("\xE2(", 0).length, 1U);
    EXPECT_EQ(decode_utf8_at("\xE2(", 0).code_point, 0xE2U);
}

TEST(Utf8, FloorsToTheStartOfACharacter) {
    const std::string_view text = "a\u20acb";
    EXPECT_EQ(floor_to_character_boundary(text, 0), 0U);
    // Offsets 2 and 3 fall inside the three-byte euro sign that starts at 1; offsets past the end
    // clamp to the size.
    EXPECT_EQ(floor_to_character_boundary(text, 2), 1U);
    EXPECT_EQ(floor_to_character_boundary(text, 3), 1U);
    EXPECT_EQ(floor_to_character_boundary(text, 4), 4U);
    EXPECT_EQ(floor_to_character_boundary(text, 9), text.size());
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
    EXPECT_TRUE(is_unicode_white_space(U'\u00a0'));
    EXPECT_FALSE(is_unicode_white_space(U'\u200b'));
    EXPECT_EQ(trim_unicode_white_space("\u00a0\u3000 mot\u202f\n"), "mot");
    // U+FEFF and U+200B are not white space here, so nothing is trimmed.
    EXPECT_EQ(trim_unicode_white_space("\ufeffmot\u200b"), "\ufeffmot\u200b");
    EXPECT_EQ(trim_unicode_white_space("\u2028 \t"), "");
}

} // namespace
} // namespace corvellan::platform
