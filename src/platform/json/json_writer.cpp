/*
 * Turns values into compact JSON text: append_quoted escapes strings, layout_shortest rearranges
 * the shortest round-trip digits from std::to_chars into plain or exponent notation, and Writer
 * appends tokens to one string. Writer keeps a stack with one flag per open container plus a flag
 * for a pending key, and before_value, called by every key and value, reads them to decide whether
 * a comma goes first. Calls must nest properly and each key must be followed by exactly one value,
 * since the commas depend on that order.
 */
#include "platform/json/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvellan::platform::json {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// to_chars in scientific form with no precision gives the shortest digits that read back as the
// same value, e.g. 1234.5 gives "1.2345e+03"; the loop below strips the point, leaving digits
// "12345" and exponent 3, which are then laid out again.
template <class Float> std::string layout_shortest(Float value, ExponentSign sign) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    (void)ec; // 64 bytes always hold a shortest scientific form
    std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    std::string out;
    // The sign is moved to the output first, so the digit and exponent parsing below only sees the
    // magnitude.
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    // atoi accepts the explicit "+" or "-" that to_chars writes before the exponent digits.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    if (digits == "0") { // zero (and negative zero) has exponent 0 in scientific form
        // For negative zero the '-' is already in out, giving "-0.0".
        out += "0.0";
        return out;
    }
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            // A negative exponent puts (-exponent - 1) zeros after the point: 1.5e-3 has digits
            // "15" and exponent -3, giving "0." + "00" + "15" = "0.0015".
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            // All digits fit before the point, so zeros pad the integer part and ".0" marks it as
            // a number with a fraction: 2e0 gives "2.0", 1.5e2 (digits "15", int_len 3) gives
            // "150.0".
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                // The point falls inside the digits: 1.2345e3 has int_len 4, giving "1234" + "." +
                // "5".
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        }
    } else {
        // Exponent notation keeps one digit before the point: 1e16 gives "1e+16" with Always or
        // "1e16" with NegativeOnly, and 1.5e-7 gives "1.5e-7".
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        if (exponent < 0) {
            out += '-';
        } else if (sign == ExponentSign::Always) {
            out += '+';
        }
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

} // namespace

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    // Two extra bytes cover the quotation marks of a text with nothing to escape; escapes grow the
    // string further.
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string shortest_decimal(double value, ExponentSign sign) { return layout_shortest(value, sign); }
std::string shortest_decimal(float value, ExponentSign sign) { return layout_shortest(value, sign); }

// NaN and the infinities have no JSON form, so they are written as null.
std::string number(double value) { return std::isfinite(value) ? shortest_decimal(value) : "null"; }
std::string number(float value) { return std::isfinite(value) ? shortest_decimal(value) : "null"; }

// A value after a key follows the colon directly, and the key already counted as the container's
// item. At the top level the stack is empty and no comma is ever placed.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_items_.empty()) {
        if (has_items_.back()) out_ += ',';
        has_items_.back() = true;
    }
}

// before_value runs before the push, so the comma decision belongs to the enclosing container, not
// the new one.
Writer& Writer::begin_object() {
    before_value();
    out_ += '{';
    has_items_.push_back(false);
    return *this;
}

// No before_value: a closing bracket never takes a comma, and popping hands control back to the
// parent's flag.
Writer& Writer::end_object() {
    out_ += '}';
    has_items_.pop_back();
    return *this;
}

Writer& Writer::begin_array() {
    before_value();
    out_ += '[';
    has_items_.push_back(false);
    return *this;
}

Writer& Writer::end_array() {
    out_ += ']';
    has_items_.pop_back();
    return *this;
}

Writer& Writer::key(std::string_view name) {
    before_value();
    append_quoted(out_, name);
    out_ += ':';
    // Trace of {"a":1,"b":2}: key a finds the flag false, writes no comma and sets it; value 1
    // only clears after_key_; key b finds the flag true and writes the comma.
    after_key_ = true;
    return *this;
}

Writer& Writer::string(std::string_view text) {
    before_value();
    append_quoted(out_, text);
    return *this;
}

Writer& Writer::optional_string(const std::optional<std::string>& text) { return text ? string(*text) : null(); }

Writer& Writer::number(double value) {
    before_value();
    out_ += json::number(value);
    return *this;
}

Writer& Writer::number(float value) {
    before_value();
    out_ += json::number(value);
    return *this;
}

// Integers are written exactly by to_string, with no ".0" as number gives.
Writer& Writer::integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
    return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
    return *this;
}

Writer& Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

// Still goes through before_value, so the inserted text gets its comma like any other value.
Writer& Writer::raw(std::string_view json) {
    before_value();
    out_ += json;
    return *this;
}

} // namespace corvellan::platform::json
