/*
 * Pins the exact JSON that the records serialise to. ProcessingProgress becomes a compact object
 * in field order with escaped strings. ProcessingResult writes null for each absent path, and its
 * segment times are numbers when finite and null otherwise. make_translation_slots returns one
 * empty optional per segment.
 */
#include "types/records.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvellan::types {
namespace {

TEST(ProcessingProgressJson, IsCompactInKeyOrderWithEscapedTexts) {
    EXPECT_EQ((ProcessingProgress{"done", 100, "Processing complete!"}.to_json()),
              R"({"stage":"done","progress":100,"message":"Processing complete!"})");
    // Quote, backslash and newline are escaped; the progress number is written as is.
    EXPECT_EQ((ProcessingProgress{"a\"b", 0, "line\nnext\\"}.to_json()),
              R"({"stage":"a\"b","progress":0,"message":"line\nnext\\"})");
    // Values are written as they are, also past 100.
    EXPECT_EQ((ProcessingProgress{"", 255, ""}.to_json()), R"({"stage":"","progress":255,"message":""})");
}

TEST(ProcessingResultJson, SrtOnlyWithOneCue) {
    ProcessingResult result{"/out/job/subtitles.fr.srt",
                            std::nullopt,
                            std::nullopt,
                            {{0.5, 2.0, "Hello \"world\" \\ /", "Bonjour → « monde »\nà bientôt"}}};
    // Non-ASCII text is written unescaped and '/' is not escaped. Whole-valued times keep ".0", as
    // the 2.0 end shows.
    EXPECT_EQ(
        std::move(result).to_json(),
        R"({"srt_path":"/out/job/subtitles.fr.srt","vtt_path":null,"video_path":null,"segments":[)"
        R"({"start":0.5,"end":2.0,"text_en":"Hello \"world\" \\ /","text_fr":"Bonjour → « monde »\nà bientôt"}]})");
}

TEST(ProcessingResultJson, NothingAskedGivesThreeNullsAndTheCues) {
    ProcessingResult result{
        std::nullopt, std::nullopt, std::nullopt, {{0.0, 3.25, "a", "b"}, {std::nan(""), INFINITY, "", ""}}};
    EXPECT_EQ(std::move(result).to_json(), R"({"srt_path":null,"vtt_path":null,"video_path":null,"segments":[)"
                                           R"({"start":0.0,"end":3.25,"text_en":"a","text_fr":"b"},)"
                                           R"({"start":null,"end":null,"text_en":"","text_fr":""}]})");
}

TEST(ProcessingResultJson, AllPathsAndNoSegments) {
    ProcessingResult result{"s", "v", "m", {}};
    EXPECT_EQ(std::move(result).to_json(), R"({"srt_path":"s","vtt_path":"v","video_path":"m","segments":[]})");
}

TEST(TranslationSlots, OneEmptySlotPerSegment) {
    // Zero segments give an empty vector, not an error.
    EXPECT_TRUE(make_translation_slots(0).empty());
    const auto slots = make_translation_slots(3);
    ASSERT_EQ(slots.size(), 3u);
    for (const auto& slot : slots) EXPECT_FALSE(slot.has_value());
}

} // namespace
} // namespace corvellan::types
