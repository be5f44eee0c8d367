/*
 * Tests the JSON readers and writer for the wire records: read_chat_response,
 * read_whisper_response and ChatRequest::to_json. Each reader takes a struct either as an object,
 * with keys in any order and unknown keys skipped, or as an array holding its fields in declared
 * order, one nested array per struct level. A failed read is checked through error().outermost(),
 * whose text names the fault and the line and column where it was found. Table-driven loops pair
 * each body with the expected records or the exact message.
 */
#include "groq/wire_records.hpp"

#include <gtest/gtest.h>

namespace corvellan::groq {
namespace {

// One row of a failure table: the body to read and the exact outermost message it must give.
struct BadBody {
    std::string body;
    std::string message;
};

TEST(ChatResponseReading, AcceptsDeclaredKeysInAnyOrderAndSkipsEverythingElse) {
    struct Case {
        std::string body;
        std::vector<ChatMessage> messages;
    };
    // Skipped keys may hold anything valid, including deep nesting, an escaped quote and 1e999,
    // which is accepted here because it is skipped, unlike 1e400 in a read field of the whisper
    // faults test. The array form nests one array per level: response, choices list, choice, then
    // message as [role, content]. Escapes are decoded in keys as well as values, and a surrogate
    // pair joins into one character.
    for (const auto& [body, messages] : std::vector<Case>{
             {R"({"choices":[{"message":{"role":"assistant","content":"Bonjour"}}]})", {{"assistant", "Bonjour"}}},
             {R"({"id":"x","object":null,"choices":[{"index":0,"message":{"content":"Salut","refusal":null,)"
              R"("role":"assistant","tool_calls":[{"a":[1,-2.5e-3,{"b":null}],"c":"\"}"}]},"logprobs":null,)"
              R"("finish_reason":"stop"},{"message":{"role":"r","content":"second"}}],"usage":{"total":1e999},)"
              R"("x":[[[{}]]],"y":true,"z":false})",
              {{"assistant", "Salut"}, {"r", "second"}}},
             {"[[[[\"assistant\",\"Yo\"]]]]", {{"assistant", "Yo"}}},
             {" \n\t{\"choices\" : [ ] }\r\n ", {}},
             {R"({"ch\u006fices":[{"message":{"role":"a","content":"\u00e9\ud83d\ude00\n\/"}}]})", {{"a", "é😀\n/"}}},
         }) {
        auto read = read_chat_response(body);
        // ASSERT stops at the first body that fails to read and prints it with the reader's
        // message.
        ASSERT_TRUE(read) << body << "\n" << read.error().outermost();
        std::vector<ChatMessage> got;
        // Only each choice's message is compared; the choice's other fields are not checked.
        for (const auto& choice : read->choices) got.push_back(choice.message);
        EXPECT_EQ(got, messages) << body;
    }
}

TEST(ChatResponseReading, FaultsAreWordedWithTheirPosition) {
    // Columns count characters on the current line and point at the last one read: an empty body
    // gives column 0, "null" gives 4, and in `{"choices":[]} x` the x is column 16. A trailing
    // comma in a read list or object says "trailing comma", but inside a skipped value it says
    // "expected value". In the array form an extra element is reported as trailing characters at
    // that element.
    for (const auto& [body, message] : std::vector<BadBody>{
             {"", "EOF while parsing a value at line 1 column 0"},
             {"   \n  ", "EOF while parsing a value at line 2 column 2"},
             {"<html>", "expected value at line 1 column 1"},
             {R"({"choices":[]} x)", "trailing characters at line 1 column 16"},
             {"{}", "missing field `choices` at line 1 column 2"},
             {R"({"choices":[],"choices":[]})", "duplicate field `choices` at line 1 column 23"},
             {"null", "invalid type: null, expected struct ChatResponse at line 1 column 4"},
             {R"("text")", "invalid type: string \"text\", expected struct ChatResponse at line 1 column 6"},
             {R"({"choices":null})", "invalid type: null, expected a sequence at line 1 column 15"},
             {R"({"choices":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
             {R"({"choices":[{"message":{"role":"assistant","content":null}}]})",
              "invalid type: null, expected a string at line 1 column 57"},
             {R"({"choices":[{"message":{"role":"a","content":"b","role":"c"}}]})",
              "duplicate field `role` at line 1 column 55"},
             {"[]", "invalid length 0, expected struct ChatResponse with 1 element at line 1 column 2"},
             {R"({"choices":[{"message":["assistant"]}]})",
              "invalid length 1, expected struct ChatMessage with 2 elements at line 1 column 36"},
             {"[[],1]", "trailing characters at line 1 column 5"},
             {"[[[]]]", "invalid length 0, expected struct ChatChoice with 1 element at line 1 column 4"},
             {"{\n  \"choices\": [\n    {}\n  ]\n}", "missing field `message` at line 3 column 6"},
             {R"({"choices":[],})", "trailing comma at line 1 column 15"},
             {R"({"choices":[)", "EOF while parsing a list at line 1 column 12"},
             {R"({"x":tru,"choices":[]})", "expected ident at line 1 column 9"},
             {R"({"choices":[{"message":{"role":"\q"}}]})", "invalid escape at line 1 column 34"},
             {"{\"choices\":[{\"message\":{\"role\":\"a\x01\"}}]}",
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 34"},
             {R"({"choices":[{"message":{"role":"\udc00"}}]})",
              "lone leading surrogate in hex escape at line 1 column 38"},
             {R"([[{"message":["a","b"]},]])", "trailing comma at line 1 column 25"},
             {R"({"x":[1,],"choices":[]})", "expected value at line 1 column 9"},
             {R"({"choices":[{"message":{"role":true}}]})",
              "invalid type: boolean `true`, expected a string at line 1 column 35"},
             {R"({"choices" [])", "expected `:` at line 1 column 12"},
             {R"({choices:[]})", "key must be a string at line 1 column 2"},
             {R"({"choices":[] "x":1})", "expected `,` or `}` at line 1 column 15"},
             {R"({"x":[1 2],"choices":[]})", "expected `,` or `]` at line 1 column 9"},
             {R"({"x":01,"choices":[]})", "invalid number at line 1 column 7"},
         }) {
        // Every row must fail to read; the test stops at the first one that reads.
        auto read = read_chat_response(body);
        ASSERT_FALSE(read) << body;
        // Only the outermost message is compared, so wrapped inner errors do not affect these
        // rows.
        EXPECT_EQ(read.error().outermost(), message) << body;
    }
}

TEST(WhisperResponseReading, ReadsSegmentsOfAVerboseAnswer) {
    // The first segment carries fields the record does not keep; the second has its keys
    // reordered, an integer start, an end below its start and the largest u32 id.
    const std::string body =
        R"({"task":"transcribe","language":"english","duration":3.5,"text":" Hello there","segments":[)"
        R"({"id":0,"seek":0,"start":0,"end":2.5,"text":" Hello","tokens":[50364,2425],"temperature":0.0,)"
        R"("avg_logprob":-0.25,"compression_ratio":1.1,"no_speech_prob":0.01},)"
        R"({"text":" there ","end":-1.5e2,"start":3,"id":4294967295}],"x_groq":{"id":"req_1"}})";
    auto read = read_whisper_response(body);
    ASSERT_TRUE(read) << read.error().outermost();
    EXPECT_EQ(read->text, " Hello there");
    ASSERT_EQ(read->segments.size(), 2U);
    EXPECT_EQ(read->segments[0], (WhisperSegment{0, 0.0, 2.5, " Hello"}));
    // The integer 3 reads as 3.0 and -1.5e2 as -150.0; start and end are not checked against each
    // other.
    EXPECT_EQ(read->segments[1], (WhisperSegment{4294967295U, 3.0, -150.0, " there "}));

    // Empty text and an empty segment list are both accepted.
    auto empty = read_whisper_response(R"({"text":"","segments":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->segments.empty());
    // Array form: [text, segments], each segment as [id, start, end, text].
    auto as_array = read_whisper_response(R"(["t",[[7,1,2,"x"]]])");
    ASSERT_TRUE(as_array);
    EXPECT_EQ(as_array->segments.at(0), (WhisperSegment{7, 1.0, 2.0, "x"}));
}

TEST(WhisperResponseReading, SegmentIdIsAnIntegerThatFitsInThirtyTwoBits) {
    // The id value starts at column 31, so its error column is 30 plus the value's length: "-1"
    // gives 32, ten digits give 40.
    const auto segment = [](std::string_view id) {
        return std::string(R"({"text":"a","segments":[{"id":)") + std::string(id) +
               R"(,"start":0,"end":1,"text":"x"}]})";
    };
    // An exponent makes a number floating point even when it is whole: 1e3 is refused as `1000.0`,
    // while -1 and 2^32 are integers out of u32 range.
    for (const auto& [body, message] : std::vector<BadBody>{
             {segment("1.0"), "invalid type: floating point `1.0`, expected u32 at line 1 column 33"},
             {segment("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 32"},
             {segment("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
             {segment(R"("1")"), "invalid type: string \"1\", expected u32 at line 1 column 33"},
             {segment("1e3"), "invalid type: floating point `1000.0`, expected u32 at line 1 column 33"},
         }) {
        auto read = read_whisper_response(body);
        ASSERT_FALSE(read) << body;
        EXPECT_EQ(read.error().outermost(), message) << body;
    }
}

TEST(WhisperResponseReading, OtherFaults) {
    // A missing field is reported at the closing brace of its object; a number past the double
    // range fails as out of range; a raw byte that is not valid UTF-8 inside a string is refused;
    // array forms with too few elements name the struct and the count expected.
    for (const auto& [body, message] : std::vector<BadBody>{
             {R"({"segments":[]})", "missing field `text` at line 1 column 15"},
             {R"({"text":"a","segments":[{"id":0,"start":0,"end":1}]})", "missing field `text` at line 1 column 50"},
             {R"({"text":"a","segments":[{"id":0,"start":"0","end":1,"text":"x"}]})",
              "invalid type: string \"0\", expected f64 at line 1 column 43"},
             {R"({"text":"a","segments":[{"id":0,"start":1e400,"end":1,"text":"x"}]})",
              "number out of range at line 1 column 45"},
             {"{\"text\":\"a\xff\",\"segments\":[]}", "invalid unicode code point at line 1 column 12"},
             {R"(["t"])", "invalid length 1, expected struct WhisperResponse with 2 elements at line 1 column 5"},
             {R"(["t",[[7,1,2]]])",
              "invalid length 3, expected struct WhisperSegment with 4 elements at line 1 column 13"},
         }) {
        // Same pattern as the chat faults: every row must fail with exactly its message.
        auto read = read_whisper_response(body);
        ASSERT_FALSE(read) << body;
        EXPECT_EQ(read.error().outermost(), message) << body;
    }
}

TEST(ChatRequestWriting, IsCompactWithTheTemperatureAsItsShortestThirtyTwoBitForm) {
    // Output is compact with keys in declared order; quote and backslash are escaped, a newline
    // becomes \n, and é is written as it is. 0.1F prints as 0.1, its shortest float form, not the
    // longer digits its double widening would give.
    ChatRequest request{"corv-text", {{"system", "a\"b\\"}, {"user", " été\n"}}, 0.1F, 2000};
    EXPECT_EQ(request.to_json(), R"({"model":"corv-text","messages":[{"role":"system","content":"a\"b\\"},)"
                                 R"({"role":"user","content":" été\n"}],"temperature":0.1,"max_tokens":2000})");
}

} // namespace
} // namespace corvellan::groq
