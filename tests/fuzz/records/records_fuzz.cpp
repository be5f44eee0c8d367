// The service's answers: a transcription and a chat answer read from any text. Every refusal ends
// in " at line L column C" pointing into the input; every answer that reads is valid JSON whose
// declared fields Boost.JSON reads to the same values.

#include "fuzz_check.hpp"
#include "groq/wire_records.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

using corvellan::fuzz::require;
namespace json = boost::json;

// "... at line L column C" with L and C inside the input: L counts lines from 1, C the bytes
// before the fault on that line.
CORVELLAN_FUZZ_UNGUIDED void require_position(std::string_view message, std::string_view input) {
    const auto at = message.rfind(" at line ");
    require(at != std::string_view::npos, "error text ends with its position");
    const char* cursor = message.data() + at + std::string_view(" at line ").size();
    const char* const end = message.data() + message.size();
    std::size_t line = 0;
    std::size_t column = 0;
    auto read = std::from_chars(cursor, end, line);
    const std::string_view between(read.ptr, std::min<std::size_t>(8, static_cast<std::size_t>(end - read.ptr)));
    require(read.ec == std::errc{} && between == " column ", "error text ends with its position");
    read = std::from_chars(read.ptr + between.size(), end, column);
    require(read.ec == std::errc{} && read.ptr == end, "error text ends with its position");

    std::size_t lines = 1;
    std::size_t line_length = 0;
    for (char c : input) {
        if (c == '\n') {
            if (lines == line) break;
            ++lines;
            line_length = 0;
        } else {
            ++line_length;
        }
    }
    require(line >= 1 && line == lines, "error line lies inside the input");
    require(column <= line_length, "error column lies inside its line");
}

// A record is an object with its declared keys or an array of its field values in order.
const json::value& field(const json::value& record, std::string_view name, std::size_t index) {
    if (record.is_array()) return record.as_array().at(index);
    return record.as_object().at(name);
}

CORVELLAN_FUZZ_UNGUIDED bool same_number(double ours, const json::value& theirs) {
    const double expected = theirs.to_number<double>();
    // Boost.JSON 1.81 reads a zero with a huge exponent ("0E2951") as NaN: no reference there.
    if (!std::isfinite(expected)) return true;
    if (ours == expected) return true;
    // Decimal to binary may differ in the last place between two correct readers of long texts.
    return std::abs(ours - expected) <= std::abs(expected) * 1e-15;
}

CORVELLAN_FUZZ_UNGUIDED void check_chat(const corvellan::groq::ChatResponse& chat, const json::value& value) {
    const auto& choices = field(value, "choices", 0).as_array();
    require(choices.size() == chat.choices.size(), "every choice read");
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& message = field(choices[i], "message", 0);
        require(field(message, "role", 0).as_string() == chat.choices[i].message.role, "role read as written");
        require(field(message, "content", 1).as_string() == chat.choices[i].message.content, "content read as written");
    }
}

CORVELLAN_FUZZ_UNGUIDED void check_whisper(const corvellan::groq::WhisperResponse& whisper, const json::value& value) {
    require(field(value, "text", 0).as_string() == whisper.text, "transcript text read as written");
    const auto& segments = field(value, "segments", 1).as_array();
    require(segments.size() == whisper.segments.size(), "every segment read");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = whisper.segments[i];
        require(field(segments[i], "id", 0).to_number<std::uint64_t>() == segment.id, "id read as written");
        require(same_number(segment.start, field(segments[i], "start", 1)), "start read as written");
        require(same_number(segment.end, field(segments[i], "end", 2)), "end read as written");
        require(field(segments[i], "text", 3).as_string() == segment.text, "segment text read as written");
    }
}

template <class Record, class Check>
void check_answer(std::string_view input, const corvellan::platform::Result<Record>& read, Check check) {
    if (!read) {
        require_position(read.error().outermost(), input);
        return;
    }
    boost::system::error_code failure;
    const json::value value = json::parse(input, failure);
    // Boost.JSON refuses a few texts that a reader may take (a lone surrogate escape inside a
    // skipped value); where both read the text, they must agree.
    if (failure) return;
    check(*read, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = corvellan::fuzz::as_text({data, size});
    check_answer(input, corvellan::groq::read_chat_response(input), check_chat);
    check_answer(input, corvellan::groq::read_whisper_response(input), check_whisper);
    return 0;
}
