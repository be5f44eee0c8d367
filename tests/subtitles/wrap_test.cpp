/*
 * Checks wrap_subtitle_text on a table of French subtitle texts. Text of at most 42 bytes is
 * returned as it is, spacing included. Longer text is split into two lines, between words where
 * the table allows, otherwise cut at byte 42 but never inside a UTF-8 character. Runs of spacing,
 * including no-break spaces, act as single break points, and blank input gives the empty string.
 */
#include "subtitles/wrap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvellan::subtitles {
namespace {

struct WrapCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Each instance is labelled by its case name in GoogleTest's output.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, GivesTheExpectedLines) { EXPECT_EQ(wrap_subtitle_text(GetParam().input), GetParam().expected); }

// U+00A0 and U+202F, the no-break spaces French puts before ? and !, written as UTF-8 strings so
// they can be joined into inputs.
const std::string nbsp = "\u00A0";
const std::string narrow_nbsp = "\u202F";

// The limit is 42 bytes. 20 a's, a space and 21 b's make exactly 42 and stay whole, while 21 + 1 +
// 21 = 43 splits at the space. In CutMovesBack, "Bonsoir à tous, mes chers amis, je suis " is 41
// bytes, and byte 42 would fall inside the two-byte é, so the cut steps back one byte. A 50-byte
// word splits 42 + 8.
INSTANTIATE_TEST_SUITE_P(
    Table, Wrapping,
    ::testing::Values(
        WrapCase{"HalfThenWhatFits", "Je ne sais pas si nous pourrons arriver à temps pour la réunion.",
                 "Je ne sais pas si nous pourrons arriver à\ntemps pour la réunion."},
        // "pour" would still fit, but the first word that does not fit takes every later word along.
        WrapCase{"FirstMisfitTakesTheRest", "Oui je sais mais c'est vraiment incompréhensible pour moi",
                 "Oui je sais mais c'est vraiment\nincompréhensible pour moi"},
        WrapCase{"ForcedHalfTooWideCutsAtByte42",
                 "Nous devons absolument en parler avant la réunion générale de demain matin avec toute l équipe.",
                 "Nous devons absolument en parler avant la \nréunion générale de demain matin avec toute l équipe."},
        WrapCase{
            "CutMovesBackOutOfAMultiByteCharacter",
            "Bonsoir à tous, mes chers amis, je suis ému de vous retrouver ici ce soir pour fêter cela ensemble.",
            "Bonsoir à tous, mes chers amis, je suis \nému de vous retrouver ici ce soir pour fêter cela ensemble."},
        WrapCase{"Exactly42BytesUnchanged", std::string(20, 'a') + " " + std::string(21, 'b'),
                 std::string(20, 'a') + " " + std::string(21, 'b')},
        WrapCase{"43BytesSplitByWords", std::string(21, 'a') + " " + std::string(21, 'b'),
                 std::string(21, 'a') + "\n" + std::string(21, 'b')},
        WrapCase{"ShortTextKeepsItsOwnSpacing", "Oui,  vraiment\tmerci\nà vous", "Oui,  vraiment\tmerci\nà vous"},
        WrapCase{"LongOnlyThroughSpacesCollapsesToOneLine", "Oui,  vraiment\tmerci" + std::string(30, ' '),
                 "Oui, vraiment merci"},
        WrapCase{"NoBreakSpacesAreSpaces",
                 "Est-ce que vous avez bien compris la question" + nbsp + "? Vraiment" + narrow_nbsp + "!",
                 "Est-ce que vous avez bien compris la\nquestion ? Vraiment !"},
        WrapCase{"SignAfterNoBreakSpaceMayStartLineTwo",
                 "Est-ce que vous avez vraiment compris cela" + nbsp + "? Oui" + narrow_nbsp + "!",
                 "Est-ce que vous avez vraiment compris cela\n? Oui !"},
        WrapCase{"SingleLongWord", std::string(50, 'x'), std::string(42, 'x') + "\n" + std::string(8, 'x')},
        WrapCase{"FirstOfTwoWordsTooWide", std::string(45, 'a') + " fin", std::string(42, 'a') + "\naaa fin"},
        WrapCase{"SecondLineTrimmedAfterTheCut", std::string(42, 'a') + "  \t" + std::string(44, 'b') + " \n",
                 std::string(42, 'a') + "\n" + std::string(44, 'b')},
        WrapCase{"Empty", "", ""}, WrapCase{"WhiteSpaceOnly", " \t\n" + nbsp + " ", ""}));

} // namespace
} // namespace corvellan::subtitles
