/*
 * Tests the command argument readers: read_string_argument, read_bool_argument,
 * read_unsigned_argument and read_arguments, which reads several keys into a tuple. Each test
 * builds a Call with make_call from a command name and JSON text and checks the value read or the
 * exact error text. Every error has the form "invalid args `key` for command `cmd`: reason", where
 * the reason is a missing key, a bytes payload, or a type mismatch naming the JSON kind found.
 */
#include "lib/contract/arguments.hpp"

#include "call_probe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace corvellan::lib {
namespace {

using testing::make_call;

// One row of the parameterised table; error is the whole expected message.
struct ArgumentCase {
    const char* name;
    const char* command;
    const char* arguments_json;
    const char* key;
    bool boolean; // read as a boolean, else as a text
    const char* error;
};

// gtest finds this by argument-dependent lookup and prints the row's name in failure output
// instead of raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentErrors, NameTheKeyTheCommandAndTheReason) {
    const auto& c = GetParam();
    auto probe = make_call(c.command, c.arguments_json);
    const std::string error =
        c.boolean ? read_bool_argument(probe.call, c.key).error() : read_string_argument(probe.call, c.key).error();
    EXPECT_EQ(error, c.error);
}

// Rows cover an absent key, also beside keys that differ only in letter case, null, and each wrong
// JSON kind. Mismatches name the kind: integers as "integer `-2`", non-integers as "floating point
// `2.5`", arrays as "sequence" and objects as "map".
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{"Absent", "process_video", "{}", "videoPath", false,
                     "invalid args `videoPath` for command `process_video`: command process_video missing required "
                     "key videoPath"},
        ArgumentCase{"AbsentBesideOtherCase", "process_video", R"({"generateSrt":true,"generatesrt":true})",
                     "enableBurnIn", true,
                     "invalid args `enableBurnIn` for command `process_video`: command process_video missing "
                     "required key enableBurnIn"},
        // Keys are matched exactly, letter case included.
        ArgumentCase{"KeyCaseMatters", "validate_api_key", R"({"ApiKey":"k"})", "apiKey", false,
                     "invalid args `apiKey` for command `validate_api_key`: command validate_api_key missing "
                     "required key apiKey"},
        ArgumentCase{"NullText", "process_video", R"({"videoPath":null})", "videoPath", false,
                     "invalid args `videoPath` for command `process_video`: invalid type: null, expected a string"},
        ArgumentCase{"NullBoolean", "process_video", R"({"generateSrt":null})", "generateSrt", true,
                     "invalid args `generateSrt` for command `process_video`: invalid type: null, expected a "
                     "boolean"},
        ArgumentCase{"TextForBoolean", "process_video", R"({"generateSrt":"yes"})", "generateSrt", true,
                     "invalid args `generateSrt` for command `process_video`: invalid type: string \"yes\", "
                     "expected a boolean"},
        ArgumentCase{"IntegerForBoolean", "process_video", R"({"generateVtt":1})", "generateVtt", true,
                     "invalid args `generateVtt` for command `process_video`: invalid type: integer `1`, expected a "
                     "boolean"},
        ArgumentCase{"NegativeForText", "process_video", R"({"videoPath":-2})", "videoPath", false,
                     "invalid args `videoPath` for command `process_video`: invalid type: integer `-2`, expected a "
                     "string"},
        ArgumentCase{"FloatForText", "process_video", R"({"videoPath":2.5})", "videoPath", false,
                     "invalid args `videoPath` for command `process_video`: invalid type: floating point `2.5`, "
                     "expected a string"},
        ArgumentCase{"BooleanForText", "process_video", R"({"videoPath":false})", "videoPath", false,
                     "invalid args `videoPath` for command `process_video`: invalid type: boolean `false`, expected "
                     "a string"},
        ArgumentCase{"ArrayForText", "process_video", R"({"videoPath":["a"]})", "videoPath", false,
                     "invalid args `videoPath` for command `process_video`: invalid type: sequence, expected a "
                     "string"},
        ArgumentCase{"ObjectForBoolean", "process_video", R"({"enableBurnIn":{"a":1}})", "enableBurnIn", true,
                     "invalid args `enableBurnIn` for command `process_video`: invalid type: map, expected a "
                     "boolean"}));

TEST(ArgumentReading, ReadsValuesAndIgnoresExtraKeys) {
    // The JSON's doubled backslashes read as single ones, é passes through, and the extra null key
    // is ignored.
    auto probe = make_call("process_video", R"({"videoPath":"C:\\v\\é.mp4","generateSrt":false,"extra":null})");
    EXPECT_EQ(read_string_argument(probe.call, "videoPath").value(), "C:\\v\\é.mp4");
    EXPECT_EQ(read_bool_argument(probe.call, "generateSrt").value(), false);
}

// Even with bytes that spell an empty JSON object, a RawBytes payload gives a key no lookup, and
// the reason says so.
TEST(ArgumentReading, ABytesPayloadHasNoKeys) {
    auto probe = make_call("validate_api_key");
    probe.call.payload = RawBytes{'{', '}'};
    EXPECT_EQ(read_string_argument(probe.call, "apiKey").error(),
              "invalid args `apiKey` for command `validate_api_key`: command validate_api_key expected a value for "
              "key apiKey but the IPC call used a bytes payload");
}

// Position i here is read as type i of the tuple in read_video_arguments, so both lists must stay
// in the same order.
constexpr std::array<std::string_view, 5> video_keys{"videoPath", "apiKey", "generateSrt", "generateVtt",
                                                     "enableBurnIn"};

auto read_video_arguments(const Call& call) {
    // Gives the five values as a tuple, or the error for the first key that fails.
    return read_arguments<std::string, std::string, bool, bool, bool>(call, video_keys);
}

TEST(ArgumentReading, InDeclaredOrderOnlyTheFirstWrongOneIsNamed) {
    // generateSrt and generateVtt are both wrong, but only generateSrt is reported because it
    // comes earlier in video_keys.
    auto probe = make_call("process_video", R"({"videoPath":"v","apiKey":"k","generateSrt":"no","generateVtt":null})");
    EXPECT_EQ(read_video_arguments(probe.call).error(),
              "invalid args `generateSrt` for command `process_video`: invalid type: string \"no\", expected a "
              "boolean");

    auto last_missing =
        make_call("process_video", R"({"videoPath":"v","apiKey":"k","generateSrt":true,"generateVtt":false})");
    // With the first four keys correct, the missing last key is still reported.
    EXPECT_EQ(read_video_arguments(last_missing.call).error(),
              "invalid args `enableBurnIn` for command `process_video`: command process_video missing required key "
              "enableBurnIn");
}

TEST(ArgumentReading, AllReadGiveTheValuesInOrder) {
    // The JSON lists the keys in reverse, yet the tuple follows video_keys order.
    auto probe = make_call("process_video", R"({"enableBurnIn":true,"generateVtt":false,"generateSrt":true,)"
                                            R"("apiKey":"k","videoPath":"v"})");
    EXPECT_EQ(read_video_arguments(probe.call).value(),
              std::make_tuple(std::string("v"), std::string("k"), true, false, true));
}

TEST(ArgumentReading, WholeNumbersUpToTheLimitOnly) {
    struct Case {
        const char* rid;
        std::optional<std::uint64_t> read;
    };
    // A whole number written with a fraction, such as 7.0, reads as 7, and the largest 64-bit
    // value reads exactly; anything past that limit, negative or fractional gives no value.
    for (const auto& [rid, read] : {
             Case{"7", 7},
             Case{"7.0", 7},
             Case{"18446744073709551615", 18446744073709551615ULL},
             // Read as a double, 2^64 is past every 64-bit number: nothing may convert it.
             Case{"18446744073709551616", std::nullopt},
             Case{"1e20", std::nullopt},
             Case{"-1", std::nullopt},
             Case{"2.5", std::nullopt},
         }) {
        // rid is spliced in as a raw JSON number.
        auto probe = make_call("unlisten", std::string(R"({"rid":)") + rid + "}");
        const auto got = read_unsigned_argument(probe.call, "rid");
        // Presence must match in every case, and values are compared only when both sides have
        // one.
        EXPECT_EQ(got.has_value(), read.has_value()) << rid;
        if (got && read) EXPECT_EQ(*got, *read) << rid;
    }
}

} // namespace
} // namespace corvellan::lib
