/*
 * Checks decode_base64 against a table in which each text is paired with the bytes it should give,
 * or with no value where the text must be refused. The refused texts include padding in the wrong
 * place or amount, left-over bits that are not zero, missing padding, a line break, URL-safe
 * digits, a high byte and an embedded null.
 */
#include "platform/text/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvellan::platform {
namespace {

struct Base64Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// Prints the case as its text, or as "empty" for the empty one, so that a failure message shows
// which row it came from.
void PrintTo(const Base64Case& c, std::ostream* out) { *out << (c.text.empty() ? std::string("empty") : c.text); }

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, ReadsOnlyCanonicalText) {
    // Comparing optionals means that a refused text which decodes to any value fails, just as a
    // wrong byte does.
    EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes) << GetParam().text;
}

// For example, "+/8=" gives the digits 62, 63 and 60, which are the bits 111110 111111 111100; the
// first sixteen bits are 0xFB and 0xFF, which are 251 and 255, and the last two bits are zero.
INSTANTIATE_TEST_SUITE_P(Table, Base64,
                         ::testing::Values(Base64Case{"", std::vector<std::uint8_t>{}},
                                           Base64Case{"QQ==", std::vector<std::uint8_t>{'A'}},
                                           Base64Case{"QUI=", std::vector<std::uint8_t>{'A', 'B'}},
                                           Base64Case{"QUJD", std::vector<std::uint8_t>{'A', 'B', 'C'}},
                                           Base64Case{"+/8=", std::vector<std::uint8_t>{251, 255}},
                                           // Left-over bits that are not zero: a second text for the same bytes.
                                           Base64Case{"QR==", std::nullopt}, Base64Case{"QUJ=", std::nullopt},
                                           Base64Case{"QUI", std::nullopt}, Base64Case{"Q===", std::nullopt},
                                           Base64Case{"QQ=A", std::nullopt}, Base64Case{"QQ==QUJD", std::nullopt},
                                           Base64Case{"QU\nI=", std::nullopt}, Base64Case{"QUJ-", std::nullopt},
                                           Base64Case{"QUJ_", std::nullopt},
                                           // A byte from 0x80 up is no digit (libsodium 1.0.18 reads them as digits).
                                           Base64Case{"QUJ\xC1", std::nullopt},
                                           Base64Case{std::string("QU\0=", 4), std::nullopt}));

} // namespace
} // namespace corvellan::platform
