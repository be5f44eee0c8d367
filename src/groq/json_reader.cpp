/*
 * Reads JSON from an in-memory text by pulling one value at a time: a Reader keeps the input and a
 * cursor, callers ask for a string, a u32, an f64, a sequence or a struct, and containers hand
 * each element or known field to a caller's callback. Every step moves the shared cursor forward,
 * so callers must ask for values in document order and finish with end() to refuse trailing text.
 * Syntax errors get a line and column at once. Errors of meaning (wrong type, bad value, missing
 * or duplicate field) start without a position and take the cursor's position when they leave a
 * scalar read or a container.
 */
#include "groq/json_reader.hpp"

#include "platform/json/json_writer.hpp"
#include "platform/os/paths.hpp"
#include "platform/text/utf8.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace corvellan::groq::json {
namespace {

// Maps a Code to its message by its integer value, so the array must list the messages in the
// order of Code's enumerators; an index outside the 19 entries makes at() throw std::out_of_range.
constexpr std::string_view code_text(int code) {
    constexpr std::array<std::string_view, 19> texts{
        "EOF while parsing a list",
        "EOF while parsing an object",
        "EOF while parsing a string",
        "EOF while parsing a value",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "expected ident",
        "expected value",
        "invalid escape",
        "invalid number",
        "number out of range",
        "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string",
        "lone leading surrogate in hex escape",
        "trailing comma",
        "trailing characters",
        "unexpected end of hex escape",
    };
    return texts.at(static_cast<std::size_t>(code));
}

// The shortest digits that read back as the value, as the diagnostics show a number ("1e20",
// "1.5e-7").
std::string float_text(double value) {
    return platform::json::shortest_decimal(value, platform::json::ExponentSign::NegativeOnly);
}

// A text as the diagnostics show it: quoted, with quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

// A message with no line means its position is not set yet; fix_position fills it in from the
// cursor.
ReadError custom(std::string message) { return ReadError{std::move(message), std::nullopt, 0}; }

ReadError invalid_type(std::string_view found, std::string_view expected) {
    return custom(fmt::format("invalid type: {}, expected {}", found, expected));
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
    return custom(fmt::format("invalid value: {}, expected {}", found, expected));
}

// Only these four bytes count as JSON whitespace; a form feed or a non-breaking space stops
// parse_whitespace.
bool is_white_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Returns -1 for any byte that is not a hex digit, which decode_hex_escape treats as an invalid
// escape.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string ReadError::text() const {
    // Errors whose position was never fixed print only the message.
    if (!line) return message;
    return fmt::format("{} at line {} column {}", message, *line, column);
}

// ---- low level ----

std::optional<unsigned char> Reader::peek() const {
    if (index_ >= input_.size()) return std::nullopt;
    return static_cast<unsigned char>(input_[index_]);
}

// Treats the end of input as a NUL byte, so digit and letter tests simply fail there; code that
// must tell the end from a real NUL byte calls peek() instead.
unsigned char Reader::peek_or_null() const { return peek().value_or('\0'); }

// At the end of input the cursor stays put and nullopt comes back.
std::optional<unsigned char> Reader::next() {
    auto c = peek();
    if (c) ++index_;
    return c;
}

// Returns the first non-whitespace byte without consuming it, or nullopt when only whitespace
// remains.
std::optional<unsigned char> Reader::parse_whitespace() {
    while (auto c = peek()) {
        if (!is_white_space(*c)) return c;
        eat();
    }
    return std::nullopt;
}

ReadError Reader::error_at(std::size_t index, std::string message) const {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < index && i < input_.size(); ++i) {
        if (input_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return ReadError{std::move(message), line, column};
}

// Places the error at the cursor, which is after any byte that was already consumed.
ReadError Reader::error(Code code) const { return error_at(index_, std::string(code_text(static_cast<int>(code)))); }

// Places the error one byte past the cursor, that is, on the byte that was peeked but not eaten,
// capped at the input's end.
ReadError Reader::peek_error(Code code) const {
    return error_at(std::min(input_.size(), index_ + 1), std::string(code_text(static_cast<int>(code))));
}

// Errors that already carry a line keep it, so the innermost syntax position wins over any later
// one.
ReadError Reader::fix_position(ReadError e) const {
    if (e.line) return e;
    return error_at(index_, std::move(e.message));
}

// Each byte is consumed before it is compared, so a mismatch is reported just after the wrong
// byte; running out of input reports an unfinished value instead.
Status Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto c = next();
        if (!c) return std::unexpected(error(Code::EofWhileParsingValue));
        if (*c != static_cast<unsigned char>(expected)) return std::unexpected(error(Code::ExpectedSomeIdent));
    }
    return {};
}

// Describes the value that stands where another kind was expected, consuming it when it is a
// scalar; the error is placed after what was consumed.
ReadError Reader::peek_invalid_type(std::string_view expected) {
    ReadError found_error;
    switch (peek_or_null()) {
    case 'n':
        eat();
        if (auto ok = parse_ident("ull"); !ok) return ok.error();
        found_error = invalid_type("null", expected);
        break;
    case 't':
        eat();
        if (auto ok = parse_ident("rue"); !ok) return ok.error();
        found_error = invalid_type("boolean `true`", expected);
        break;
    case 'f':
        eat();
        if (auto ok = parse_ident("alse"); !ok) return ok.error();
        found_error = invalid_type("boolean `false`", expected);
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        // The sign is eaten here because parse_number expects it to be gone and only takes its
        // direction.
        const bool positive = peek_or_null() != '-';
        if (!positive) eat();
        auto number = parse_number(positive);
        if (!number) return number.error();
        switch (number->kind) {
        case NumberKind::Unsigned:
            found_error = invalid_type(fmt::format("integer `{}`", number->unsigned_value), expected);
            break;
        case NumberKind::Signed:
            found_error = invalid_type(fmt::format("integer `{}`", number->signed_value), expected);
            break;
        case NumberKind::Float:
            found_error = invalid_type(fmt::format("floating point `{}`", float_text(number->float_value)), expected);
            break;
        }
        break;
    }
    case '"': {
        eat();
        auto text = parse_string_body(Mode::Read);
        if (!text) return text.error();
        found_error = invalid_type("string " + debug_quoted(*text), expected);
        break;
    }
    // Containers are not consumed, so the error points at their opening bracket.
    case '[':
        found_error = invalid_type("sequence", expected);
        break;
    case '{':
        found_error = invalid_type("map", expected);
        break;
    default:
        // Anything that cannot start a value is reported on the offending byte itself.
        return peek_error(Code::ExpectedSomeValue);
    }
    // A malformed scalar returns its syntax error directly above; only a well-formed one reaches
    // here and gets the position just after it.
    return fix_position(std::move(found_error));
}

// ---- strings ----

Read<std::uint16_t> Reader::decode_hex_escape() {
    // Fewer than four bytes left: the cursor jumps to the end so the error is reported there.
    if (index_ + 4 > input_.size()) {
        index_ = input_.size();
        return std::unexpected(error(Code::EofWhileParsingString));
    }
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(static_cast<unsigned char>(input_[index_]));
        ++index_;
        if (digit < 0) return std::unexpected(error(Code::InvalidEscape));
        // Digits are taken most significant first, so "00e9" gives 0xE9; each digit is consumed
        // before it is checked.
        value = static_cast<std::uint16_t>((value << 4) + digit);
    }
    return value;
}

Status Reader::parse_escape(std::string& out, Mode mode) {
    auto c = next();
    if (!c) return std::unexpected(error(Code::EofWhileParsingString));
    switch (*c) {
    case '"':
        out += '"';
        return {};
    case '\\':
        out += '\\';
        return {};
    case '/':
        out += '/';
        return {};
    case 'b':
        out += '\b';
        return {};
    case 'f':
        out += '\f';
        return {};
    case 'n':
        out += '\n';
        return {};
    case 'r':
        out += '\r';
        return {};
    case 't':
        out += '\t';
        return {};
    case 'u':
        break;
    default:
        return std::unexpected(error(Code::InvalidEscape));
    }
    auto first = decode_hex_escape();
    if (!first) return std::unexpected(first.error());
    // A skipped string is not decoded, so its escapes need only be well formed.
    if (mode == Mode::Skip) return {};
    const std::uint16_t n1 = *first;
    // A trailing surrogate with no leading one before it is refused here.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return std::unexpected(error(Code::LoneLeadingSurrogateInHexEscape));
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        platform::append_utf8(out, n1);
        return {};
    }
    if (peek() != '\\') {
        if (!peek()) return std::unexpected(error(Code::EofWhileParsingString));
        eat();
        return std::unexpected(error(Code::UnexpectedEndOfHexEscape));
    }
    eat();
    if (peek() != 'u') {
        if (!peek()) return std::unexpected(error(Code::EofWhileParsingString));
        eat();
        return std::unexpected(error(Code::UnexpectedEndOfHexEscape));
    }
    eat();
    auto second = decode_hex_escape();
    if (!second) return std::unexpected(second.error());
    const std::uint16_t n2 = *second;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error(Code::LoneLeadingSurrogateInHexEscape));
    platform::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(n1) - 0xD800) << 10) + (n2 - 0xDC00));
    return {};
}

// The rest of a string whose opening quote has been eaten.
Read<std::string> Reader::parse_string_body(Mode mode) {
    // In Skip mode plain bytes are not copied, so the returned text is not the string's content
    // and callers discard it.
    std::string out;
    for (;;) {
        auto c = peek();
        if (!c) return std::unexpected(error(Code::EofWhileParsingString));
        if (*c == '"') {
            eat();
            // UTF-8 is checked on the whole decoded text once the closing quote is eaten, so a bad
            // raw byte is reported after the quote.
            if (mode == Mode::Read && !platform::is_valid_utf8(out))
                return std::unexpected(error(Code::InvalidUnicodeCodePoint));
            return out;
        }
        if (*c == '\\') {
            eat();
            if (auto ok = parse_escape(out, mode); !ok) return std::unexpected(ok.error());
            continue;
        }
        // Unescaped bytes below 0x20 are refused; 0x7F and bytes from 0x80 up are taken as they
        // are.
        if (*c < 0x20) {
            eat();
            return std::unexpected(error(Code::ControlCharacterWhileParsingString));
        }
        if (mode == Mode::Read) out += static_cast<char>(*c);
        eat();
    }
}

// ---- numbers ----

// Reads a number whose sign has been eaten: integers that fit stay integers, the rest are 64-bit
// floating point, correctly rounded.
Read<Reader::Number> Reader::parse_number(bool positive) {
    // start marks the first digit, so the text handed to from_chars never includes the sign.
    const std::size_t start = index_;
    auto first = next();
    if (!first) return std::unexpected(error(Code::EofWhileParsingValue));
    // A leading zero may be followed by a fraction or exponent but never by another digit: "01"
    // fails on the "1".
    if (*first == '0') {
        if (auto c = peek_or_null(); c >= '0' && c <= '9') return std::unexpected(peek_error(Code::InvalidNumber));
    } else if (*first >= '1' && *first <= '9') {
        while (peek_or_null() >= '0' && peek_or_null() <= '9') eat();
    } else {
        return std::unexpected(error(Code::InvalidNumber));
    }
    bool is_float = false;
    if (peek_or_null() == '.') {
        is_float = true;
        eat();
        bool digits = false;
        while (peek_or_null() >= '0' && peek_or_null() <= '9') {
            eat();
            digits = true;
        }
        // A point must be followed by at least one digit: "1." at the end of input reports an
        // unfinished value, "1.x" an invalid number.
        if (!digits) {
            if (peek()) return std::unexpected(peek_error(Code::InvalidNumber));
            return std::unexpected(peek_error(Code::EofWhileParsingValue));
        }
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        is_float = true;
        eat();
        if (peek_or_null() == '+' || peek_or_null() == '-') eat();
        auto digit = next();
        if (!digit) return std::unexpected(error(Code::EofWhileParsingValue));
        // The exponent digit is consumed before it is checked, so "1ex" is reported after the "x".
        if (*digit < '0' || *digit > '9') return std::unexpected(error(Code::InvalidNumber));
        while (peek_or_null() >= '0' && peek_or_null() <= '9') eat();
    }
    const std::string_view text = input_.substr(start, index_ - start);
    Number number{NumberKind::Float};
    // Integers are tried first so that they keep full 64-bit precision; a magnitude too big for
    // uint64 makes from_chars fail and falls through to the floating point path, so
    // "18446744073709551616" becomes a Float.
    if (!is_float) {
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
        if (ec == std::errc()) {
            if (positive) {
                number.kind = NumberKind::Unsigned;
                number.unsigned_value = magnitude;
                return number;
            }
            // -0 and magnitudes beyond the signed range become floating point.
            constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
            // The negative range reaches one further than the positive one: "-9223372036854775808"
            // has magnitude equal to limit and maps to the int64 minimum, which cannot be made by
            // negating a positive int64.
            if (magnitude != 0 && magnitude <= limit) {
                number.kind = NumberKind::Signed;
                number.signed_value = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(magnitude);
                return number;
            }
        }
    }
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out of range both for overflow and for underflow, so the exponent's sign
    // tells them apart: "1e-400" reads as 0.0, "1e400" is refused.
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        const auto e = text.find_first_of("eE");
        const bool negative_exponent = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        if (!negative_exponent) return std::unexpected(error(Code::NumberOutOfRange));
        value = 0.0;
    } else if (ec != std::errc() || std::isinf(value)) {
        return std::unexpected(error(Code::NumberOutOfRange));
    }
    // The sign is applied after reading, so "-1e-400" gives -0.0.
    number.float_value = positive ? value : -value;
    return number;
}

// Checks the same shape as parse_number but converts nothing, so a skipped "1e400" or a very long
// integer is accepted without a range error.
Status Reader::skip_number() {
    if (peek_or_null() == '-') eat();
    const unsigned char first = peek_or_null();
    if (first == '0') {
        eat();
        if (auto c = peek_or_null(); c >= '0' && c <= '9') return std::unexpected(peek_error(Code::InvalidNumber));
    } else if (first >= '1' && first <= '9') {
        eat();
        while (peek_or_null() >= '0' && peek_or_null() <= '9') eat();
    } else {
        // The offending byte is consumed so the error is reported after it, as parse_number does.
        if (peek()) eat();
        return std::unexpected(error(Code::InvalidNumber));
    }
    if (peek_or_null() == '.') {
        eat();
        bool digits = false;
        while (peek_or_null() >= '0' && peek_or_null() <= '9') {
            eat();
            digits = true;
        }
        if (!digits) return std::unexpected(peek_error(Code::InvalidNumber));
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        eat();
        if (peek_or_null() == '+' || peek_or_null() == '-') eat();
        const unsigned char digit = peek_or_null();
        // Reading the byte before eating it keeps the end of input from being mistaken for a digit
        // while still placing the error after the consumed byte.
        if (peek()) eat();
        if (digit < '0' || digit > '9') return std::unexpected(error(Code::InvalidNumber));
        while (peek_or_null() >= '0' && peek_or_null() <= '9') eat();
    }
    return {};
}

// ---- skipping ----

// Skips one value of any shape without recursing, so that no depth of nesting can exhaust the stack.
Status Reader::skip_value() {
    // Holds the open brackets, innermost last; the value is complete when a value ends with the
    // stack empty.
    std::vector<unsigned char> stack;
    for (;;) {
        auto c = parse_whitespace();
        if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
        // Set only when a bracket was just opened, so that a comma cannot follow it directly.
        bool opened = false;
        switch (*c) {
        case 'n':
            eat();
            if (auto ok = parse_ident("ull"); !ok) return ok;
            break;
        case 't':
            eat();
            if (auto ok = parse_ident("rue"); !ok) return ok;
            break;
        case 'f':
            eat();
            if (auto ok = parse_ident("alse"); !ok) return ok;
            break;
        case '"':
            eat();
            if (auto ok = parse_string_body(Mode::Skip); !ok) return std::unexpected(ok.error());
            break;
        case '[':
        case '{':
            eat();
            stack.push_back(*c);
            opened = true;
            break;
        default:
            if (*c == '-' || (*c >= '0' && *c <= '9')) {
                if (auto ok = skip_number(); !ok) return ok;
                break;
            }
            return std::unexpected(peek_error(Code::ExpectedSomeValue));
        }
        // After a value, or after an opening bracket: close what ends here, then expect the next
        // member or element.
        bool accept_comma = !opened;
        // Example "[1,{"a":2}]": after 1 the comma is eaten and the loop reads the object; "{"
        // opens, the key and colon are read below, 2 is skipped, then "}" and "]" close here and
        // the empty stack ends the skip.
        for (;;) {
            if (stack.empty()) return {};
            const unsigned char frame = stack.back();
            auto next_char = parse_whitespace();
            if (!next_char) {
                return std::unexpected(
                    peek_error(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject));
            }
            // Right after an opening bracket a comma is not accepted, so "[,1]" falls through and
            // the outer loop reports that a value was expected.
            if (*next_char == ',' && accept_comma) {
                eat();
                break;
            }
            if ((*next_char == ']' && frame == '[') || (*next_char == '}' && frame == '{')) {
                eat();
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma) {
                return std::unexpected(
                    peek_error(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd));
            }
            // First element of a just-opened container: leave to read it, with its key first when
            // it is an object.
            break;
        }
        // Inside an object every member starts with a quoted key and a colon before its value.
        if (stack.back() == '{') {
            auto quote = parse_whitespace();
            if (!quote) return std::unexpected(peek_error(Code::EofWhileParsingObject));
            if (*quote != '"') return std::unexpected(peek_error(Code::KeyMustBeAString));
            eat();
            if (auto ok = parse_string_body(Mode::Skip); !ok) return std::unexpected(ok.error());
            auto colon = parse_whitespace();
            if (!colon) return std::unexpected(peek_error(Code::EofWhileParsingObject));
            if (*colon != ':') return std::unexpected(peek_error(Code::ExpectedColon));
            eat();
        }
    }
}

// ---- containers ----

Read<bool> Reader::has_next_element(bool& first) {
    // first is owned by the caller and must start true for each new sequence; the closing bracket
    // is left unconsumed for end_sequence.
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingList));
    if (*c == ']') return false;
    // After the first element a comma is required, and after a comma another element must follow:
    // "[1,]" reports a trailing comma.
    if (*c == ',' && !first) {
        eat();
        c = parse_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error(Code::ExpectedListCommaOrEnd));
    }
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    if (*c == ']') return std::unexpected(peek_error(Code::TrailingComma));
    return true;
}

// Returns an empty optional at the closing brace, leaving it for end_map; like has_next_element,
// it needs a caller-owned first flag starting at true.
Read<std::optional<std::string>> Reader::next_key(bool& first) {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingObject));
    if (*c == '}') return std::optional<std::string>();
    if (*c == ',' && !first) {
        eat();
        c = parse_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error(Code::ExpectedObjectCommaOrEnd));
    }
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    if (*c == '}') return std::unexpected(peek_error(Code::TrailingComma));
    // Key text is read fully and checked as UTF-8, since read_struct compares it with the field
    // names.
    if (*c != '"') return std::unexpected(peek_error(Code::KeyMustBeAString));
    eat();
    auto key = parse_string_body(Mode::Read);
    if (!key) return std::unexpected(key.error());
    return std::optional<std::string>(std::move(*key));
}

// Called between next_key and the member's value; whitespace before the colon is allowed.
Status Reader::parse_object_colon() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingObject));
    if (*c != ':') return std::unexpected(peek_error(Code::ExpectedColon));
    eat();
    return {};
}

// Runs after the caller stopped reading elements; the closing bracket ends the sequence cleanly.
Status Reader::end_sequence() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingList));
    if (*c == ']') {
        eat();
        return {};
    }
    // Extra elements are refused: with a two-field struct read from "[1,2,3]" the comma is
    // followed by "3" and the error is trailing characters, while "[1,2,]" reports a trailing
    // comma.
    if (*c == ',') {
        eat();
        auto after = parse_whitespace();
        if (after == ']') return std::unexpected(peek_error(Code::TrailingComma));
        return std::unexpected(peek_error(Code::TrailingCharacters));
    }
    return std::unexpected(peek_error(Code::TrailingCharacters));
}

Status Reader::end_map() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingObject));
    if (*c == '}') {
        eat();
        return {};
    }
    // After read_struct's loop a comma cannot normally appear here; the check matters when the
    // loop stopped early on an error.
    if (*c == ',') return std::unexpected(peek_error(Code::TrailingComma));
    return std::unexpected(peek_error(Code::TrailingCharacters));
}

// ---- values ----

Read<std::string> Reader::read_string() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    // A non-string value is described and, when scalar, consumed before the error is built.
    if (*c != '"') return std::unexpected(peek_invalid_type("a string"));
    eat();
    return parse_string_body(Mode::Read);
}

Read<std::uint32_t> Reader::read_u32() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    // Only a sign or a digit starts a number; anything else becomes an invalid type error naming
    // what was found.
    if (*c != '-' && (*c < '0' || *c > '9')) return std::unexpected(peek_invalid_type("u32"));
    const bool positive = *c != '-';
    if (!positive) eat();
    auto number = parse_number(positive);
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
    case NumberKind::Unsigned:
        if (number->unsigned_value <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number->unsigned_value);
        // Integers above 4294967295 are refused as invalid values, e.g. "4294967296".
        return std::unexpected(fix_position(invalid_value(fmt::format("integer `{}`", number->unsigned_value), "u32")));
    case NumberKind::Signed:
        // Any negative integer is refused here, e.g. "-1" gives "invalid value: integer `-1`,
        // expected u32"; "-0" is a Float and falls to the type error below.
        return std::unexpected(fix_position(invalid_value(fmt::format("integer `{}`", number->signed_value), "u32")));
    case NumberKind::Float:
        break;
    }
    // Any number with a point or exponent is refused as a type error, even one with a whole value.
    return std::unexpected(
        fix_position(invalid_type(fmt::format("floating point `{}`", float_text(number->float_value)), "u32")));
}

Read<double> Reader::read_f64() {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    if (*c != '-' && (*c < '0' || *c > '9')) return std::unexpected(peek_invalid_type("f64"));
    const bool positive = *c != '-';
    if (!positive) eat();
    auto number = parse_number(positive);
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
    case NumberKind::Unsigned:
        // Integers above 2^53 are rounded to the nearest double here.
        return static_cast<double>(number->unsigned_value);
    case NumberKind::Signed:
        return static_cast<double>(number->signed_value);
    case NumberKind::Float:
        break;
    }
    return number->float_value;
}

// The element callback must read exactly one value with this same reader each time it is called; a
// failure it returns stops the loop.
Status Reader::read_sequence(const std::function<Status()>& element) {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    if (*c != '[') return std::unexpected(peek_invalid_type("a sequence"));
    eat();
    // The loop runs in a lambda so that its result can be held while the closing bracket is still
    // looked for.
    Status result = [&]() -> Status {
        bool first = true;
        for (;;) {
            auto more = has_next_element(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) return {};
            if (auto ok = element(); !ok) return ok;
        }
    }();
    // The closing bracket is looked for even after a failure: it decides where a failure of
    // meaning is reported.
    Status closed = end_sequence();
    // fix_position runs after end_sequence, so an error of meaning gets the position just after
    // the closing bracket, while a syntax error keeps its own.
    if (!result) return std::unexpected(fix_position(std::move(result.error())));
    if (!closed) return std::unexpected(fix_position(std::move(closed.error())));
    return {};
}

// Accepts a struct either as an array in field order or as an object keyed by field name; field
// receives the index into fields and must read exactly one value.
Status Reader::read_struct(std::string_view name, std::span<const std::string_view> fields,
                           const std::function<Status(std::size_t)>& field) {
    auto c = parse_whitespace();
    if (!c) return std::unexpected(peek_error(Code::EofWhileParsingValue));
    const std::string what = fmt::format("struct {}", name);
    // In array form exactly fields.size() elements are read: fewer gives "invalid length 1,
    // expected struct X with 2 elements" for a two-field X, more is refused by end_sequence.
    if (*c == '[') {
        eat();
        Status result = [&]() -> Status {
            bool first = true;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                auto more = has_next_element(first);
                if (!more) return std::unexpected(more.error());
                if (!*more) {
                    return std::unexpected(custom(fmt::format("invalid length {}, expected {} with {} element{}", i,
                                                              what, fields.size(), fields.size() == 1 ? "" : "s")));
                }
                if (auto ok = field(i); !ok) return ok;
            }
            return {};
        }();
        Status closed = end_sequence();
        if (!result) return std::unexpected(fix_position(std::move(result.error())));
        if (!closed) return std::unexpected(fix_position(std::move(closed.error())));
        return {};
    }
    if (*c == '{') {
        eat();
        Status result = [&]() -> Status {
            // seen is indexed like fields and catches repeats and gaps.
            std::vector<bool> seen(fields.size(), false);
            bool first = true;
            for (;;) {
                auto key = next_key(first);
                if (!key) return std::unexpected(key.error());
                if (!*key) break;
                std::size_t index = 0;
                while (index < fields.size() && fields[index] != **key) ++index;
                // A repeated known field is refused before its colon is read; unknown keys are not
                // checked for repeats.
                if (index < fields.size() && seen[index])
                    return std::unexpected(custom(fmt::format("duplicate field `{}`", fields[index])));
                if (auto ok = parse_object_colon(); !ok) return ok;
                // Unknown members are skipped whole, whatever their nesting.
                if (index == fields.size()) {
                    if (auto ok = skip_value(); !ok) return ok;
                    continue;
                }
                if (auto ok = field(index); !ok) return ok;
                seen[index] = true;
            }
            // Missing fields are only found once the closing brace is reached, and the first
            // absent one in fields order is named.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (!seen[i]) return std::unexpected(custom(fmt::format("missing field `{}`", fields[i])));
            }
            return {};
        }();
        // As in read_sequence, the brace is looked for before fix_position, so a missing or
        // duplicate field is placed after the object's closing brace.
        Status closed = end_map();
        if (!result) return std::unexpected(fix_position(std::move(result.error())));
        if (!closed) return std::unexpected(fix_position(std::move(closed.error())));
        return {};
    }
    // Neither form starts here: the value found is described against "struct" and the name.
    return std::unexpected(peek_invalid_type(what));
}

Status Reader::end() {
    // Only whitespace may follow the last value; anything else is reported on its first byte.
    if (parse_whitespace()) return std::unexpected(peek_error(Code::TrailingCharacters));
    return {};
}

} // namespace corvellan::groq::json
