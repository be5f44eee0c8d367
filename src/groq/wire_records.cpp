/*
 * Reads the chat and transcription wire records out of JSON through json::Reader and writes the
 * chat request with the platform JSON writer. Each record has a field-name table, and the position
 * of a name in it is the index read_struct passes to the callback, so each read overload switches
 * on that index. Nested records and lists recurse through the read overloads declared up front.
 * read_whole reads one record, requires that only white space follows, and turns any reader error
 * into a platform error carrying its positioned text.
 */
#include "groq/wire_records.hpp"

#include "groq/json_reader.hpp"
#include "platform/json/json_writer.hpp"

#include <array>

namespace corvellan::groq {
namespace {

using json::Reader;
using json::Status;

// Order matters: index 0 is read into role, index 1 into content.
constexpr std::array<std::string_view, 2> chat_message_fields{"role", "content"};
constexpr std::array<std::string_view, 1> chat_choice_fields{"message"};
constexpr std::array<std::string_view, 1> chat_response_fields{"choices"};
// Index 3, "text", is the one handled by the switch's default case below.
constexpr std::array<std::string_view, 4> whisper_segment_fields{"id", "start", "end", "text"};
constexpr std::array<std::string_view, 2> whisper_response_fields{"text", "segments"};

// Declared ahead so that read_list and the nested records can call overloads defined later.
Status read(Reader& in, ChatMessage& out);
Status read(Reader& in, ChatChoice& out);
Status read(Reader& in, ChatResponse& out);
Status read(Reader& in, WhisperSegment& out);
Status read(Reader& in, WhisperResponse& out);

// On a reader error the target is left as it was and the error is passed on.
Status assign(json::Read<std::string> value, std::string& to) {
    if (!value) return platform::propagate(value);
    to = std::move(*value);
    return {};
}

// The value read as T is converted to the field's type U on assignment.
template <class T, class U> Status assign_number(json::Read<T> value, U& to) {
    if (!value) return platform::propagate(value);
    to = *value;
    return {};
}

Status read(Reader& in, ChatMessage& out) {
    return in.read_struct("ChatMessage", chat_message_fields, [&](std::size_t field) {
        return assign(in.read_string(), field == 0 ? out.role : out.content);
    });
}

Status read(Reader& in, ChatChoice& out) {
    return in.read_struct("ChatChoice", chat_choice_fields, [&](std::size_t) { return read(in, out.message); });
}

// Clearing first means the vector holds only this array's elements. An element that fails to read
// is never appended, and its error ends the sequence.
template <class T> Status read_list(Reader& in, std::vector<T>& out) {
    out.clear();
    return in.read_sequence([&]() -> Status {
        T element;
        if (auto ok = read(in, element); !ok) return ok;
        out.push_back(std::move(element));
        return {};
    });
}

Status read(Reader& in, ChatResponse& out) {
    return in.read_struct("ChatResponse", chat_response_fields,
                          [&](std::size_t) { return read_list(in, out.choices); });
}

Status read(Reader& in, WhisperSegment& out) {
    return in.read_struct("WhisperSegment", whisper_segment_fields, [&](std::size_t field) -> Status {
        switch (field) {
        case 0:
            return assign_number(in.read_u32(), out.id);
        case 1:
            return assign_number(in.read_f64(), out.start);
        case 2:
            return assign_number(in.read_f64(), out.end);
        default:
            // Any index other than 0 to 2 is read as the text field.
            return assign(in.read_string(), out.text);
        }
    });
}

Status read(Reader& in, WhisperResponse& out) {
    return in.read_struct("WhisperResponse", whisper_response_fields, [&](std::size_t field) -> Status {
        // Index 0 is "text"; any other index reads the segments list.
        if (field == 0) return assign(in.read_string(), out.text);
        return read_list(in, out.segments);
    });
}

template <class Record> platform::Result<Record> read_whole(std::string_view text) {
    Reader in(text);
    Record record;
    Status ok = read(in, record);
    // end runs only after a successful record read, so input such as a valid object followed by
    // "x" fails with the reader's trailing-characters error.
    if (ok) ok = in.end();
    if (!ok) return platform::fail(ok.error().text());
    return record;
}

} // namespace

std::string ChatRequest::to_json() const {
    platform::json::Writer out;
    out.begin_object().key("model").string(model).key("messages").begin_array();
    for (const auto& message : messages) {
        out.begin_object().key("role").string(message.role).key("content").string(message.content).end_object();
    }
    // max_tokens is written as an unsigned integer and temperature as a number, after the messages
    // array closes.
    out.end_array().key("temperature").number(temperature).key("max_tokens").unsigned_integer(max_tokens);
    out.end_object();
    return out.take();
}

platform::Result<ChatResponse> read_chat_response(std::string_view json) { return read_whole<ChatResponse>(json); }

platform::Result<WhisperResponse> read_whisper_response(std::string_view json) {
    return read_whole<WhisperResponse>(json);
}

} // namespace corvellan::groq
