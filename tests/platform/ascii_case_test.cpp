#include "platform/text/ascii_case.hpp"

#include <gtest/gtest.h>

namespace corvellan::platform {
namespace {

TEST(AsciiCase, FoldsOnlyAToZ) {
    EXPECT_EQ(ascii_lower("Content-TYPE: UTF-8 @[`{"), "content-type: utf-8 @[`{");
    // Bytes from 0x80 up are never letters here, whatever a Latin-1 locale would say of them.
    EXPECT_EQ(ascii_lower("\xC9T\xC9"), "\xC9t\xC9");
    EXPECT_EQ(ascii_lower("\xC3\x89"), "\xC3\x89");
}

TEST(AsciiCase, ComparesWholeTextsAndPrefixes) {
    EXPECT_TRUE(equals_ignoring_ascii_case("HTTPS", "https"));
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equals_ignoring_ascii_case("https", "http"));
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC9", "\xE9")); // É and é in Latin-1
    EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));       // 0x5B and 0x7B differ by the case bit
    EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTPS://host", "https://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("https://", "https://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("https:/", "https://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("http://host", "https://"));
}

} // namespace
} // namespace corvellan::platform
