#pragma once

// The reader behind the wire records: a strict JSON reader that walks the text once, the way the
// records need it (declared keys in any order, everything else skipped), and words its errors
// with the position of the fault. Its positioned error stays inside this module: the record readers
// hand it on as a platform::Error of its text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvellan::groq::json {

// A reader error. The position is set where the fault is found, or, for faults of meaning (a
// missing field), where the value that holds them ends.
struct ReadError {
    std::string message;
    std::optional<std::size_t> line;
    std::size_t column = 0;

    // "message at line L column C".
    [[nodiscard]] std::string text() const;
};

template <class T> using Read = std::expected<T, ReadError>;
using Status = Read<void>;

class Reader {
public:
    explicit Reader(std::string_view input) : input_(input) {}

    Read<std::string> read_string();
    Read<std::uint32_t> read_u32();
    Read<double> read_f64();
    // An array whose elements `element` reads, one call per element.
    Status read_sequence(const std::function<Status()>& element);
    // A record: an object with the declared fields in any order and other keys skipped, or an array
    // of the field values in declaration order. `field` reads the value of the field of that index.
    Status read_struct(std::string_view name, std::span<const std::string_view> fields,
                       const std::function<Status(std::size_t)>& field);
    // Only white space may be left.
    Status end();

private:
    enum class Code {
        EofWhileParsingList,
        EofWhileParsingObject,
        EofWhileParsingString,
        EofWhileParsingValue,
        ExpectedColon,
        ExpectedListCommaOrEnd,
        ExpectedObjectCommaOrEnd,
        ExpectedSomeIdent,
        ExpectedSomeValue,
        InvalidEscape,
        InvalidNumber,
        NumberOutOfRange,
        InvalidUnicodeCodePoint,
        ControlCharacterWhileParsingString,
        KeyMustBeAString,
        LoneLeadingSurrogateInHexEscape,
        TrailingComma,
        TrailingCharacters,
        UnexpectedEndOfHexEscape,
    };
    enum class NumberKind { Unsigned, Signed, Float };
    struct Number {
        NumberKind kind;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value = 0;
        double float_value = 0.0;
    };
    // What is being skipped or read: the errors of the two differ in a few places.
    enum class Mode { Read, Skip };

    std::optional<unsigned char> peek() const;
    unsigned char peek_or_null() const;
    void eat() { ++index_; }
    std::optional<unsigned char> next();
    std::optional<unsigned char> parse_whitespace();

    ReadError error_at(std::size_t index, std::string message) const;
    ReadError error(Code code) const;
    ReadError peek_error(Code code) const;
    ReadError fix_position(ReadError error) const;
    ReadError peek_invalid_type(std::string_view expected);

    Status parse_ident(std::string_view rest);
    Read<std::string> parse_string_body(Mode mode);
    Status parse_escape(std::string& out, Mode mode);
    Read<std::uint16_t> decode_hex_escape();
    Read<Number> parse_number(bool positive);
    Status skip_number();
    Status skip_value();
    Read<bool> has_next_element(bool& first);
    Read<std::optional<std::string>> next_key(bool& first);
    Status parse_object_colon();
    Status end_sequence();
    Status end_map();

    std::string_view input_;
    std::size_t index_ = 0;
};

} // namespace corvellan::groq::json
