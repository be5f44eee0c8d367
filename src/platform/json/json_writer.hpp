#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::platform::json {

// The program's own JSON output rules: compact, keys in the order they are written, only the
// quotation mark, the backslash and control characters escaped, numbers in their shortest exact
// form ("2.0", "1e+16"), non-finite numbers as null.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);
std::string number(double value);
// Shortest decimal that reads back as the same 32-bit value ("0.1" for 0.1f).
std::string number(float value);

// How a number in exponent notation shows a positive exponent: "1e+16" or "1e16".
enum class ExponentSign { Always, NegativeOnly };
// The shortest digits that read back as the finite `value`, in plain notation for decimal
// exponents -5..15 (integral values end in ".0", zero of either sign is "0.0" or "-0.0") and in
// exponent notation otherwise ("1.5e-7").
std::string shortest_decimal(double value, ExponentSign sign = ExponentSign::Always);
std::string shortest_decimal(float value, ExponentSign sign = ExponentSign::Always);

// Builds one compact JSON text. Commas between members and elements are placed automatically.
class Writer {
public:
    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);

    Writer& string(std::string_view text);
    Writer& optional_string(const std::optional<std::string>& text);
    Writer& number(double value);
    Writer& number(float value);
    Writer& integer(std::int64_t value);
    Writer& unsigned_integer(std::uint64_t value);
    Writer& boolean(bool value);
    Writer& null();
    // An already written JSON value, inserted as it is.
    Writer& raw(std::string_view json);

    [[nodiscard]] const std::string& text() const { return out_; }
    [[nodiscard]] std::string take() { return std::move(out_); }

private:
    void before_value();

    std::string out_;
    // One entry per open container: whether it already holds a member or element.
    std::vector<bool> has_items_;
    bool after_key_ = false;
};

} // namespace corvellan::platform::json
