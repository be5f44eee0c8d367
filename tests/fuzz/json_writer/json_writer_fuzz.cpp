// The JSON writer: the bytes choose a tree of objects, arrays, texts, numbers, booleans and
// nulls, written once through the writer; Boost.JSON must read the text back as the same tree.

#include "fuzz_check.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/text/utf8.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace {

using corvellan::fuzz::require;
namespace json = boost::json;
namespace writer = corvellan::platform::json;

// What a value read back must be. Floats are kept apart: their text is the shortest decimal of
// the 32-bit value, which is not the double the float widens to.
struct Expected {
    // None means the value sits in scalar; Object or Array means scalar is unused and the value is
    // the children, read in order.
    enum class Container { None, Object, Array };
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, float, std::string> scalar;
    Container container = Container::None;
    // Members of an object (their keys beside them) or elements of an array.
    std::vector<std::string> keys;
    // For an object, keys[i] names children[i]: generate_object pushes both in the same pass, so
    // the two vectors stay the same length.
    std::vector<Expected> children;
};

template <class T> Expected leaf(T value) {
    Expected expected;
    expected.scalar = std::move(value);
    return expected;
}

// A container starts with no children; generate_object or generate_array fill it while the
// writer's begin and end calls bracket the same members.
Expected container(Expected::Container kind) {
    Expected expected;
    expected.container = kind;
    return expected;
}

// At this depth generate stops choosing objects and arrays, so nesting stays bounded; the parser
// below is given eight levels more than this.
constexpr int max_depth = 24;

// Up to 64 arbitrary bytes, so texts may hold control characters, quotes, backslashes and invalid
// UTF-8.
std::string take_text(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(64); }

Expected generate(FuzzedDataProvider& in, writer::Writer& out, int depth);

// Each writer call is made in the same order the tree is built, so the written text and the
// Expected tree describe the same value.
Expected generate_object(FuzzedDataProvider& in, writer::Writer& out, int depth) {
    Expected object = container(Expected::Container::Object);
    out.begin_object();
    const auto count = in.ConsumeIntegralInRange(0, 6);
    // When the input runs out the loop stops early instead of filling the count with
    // default-valued elements.
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        auto name = take_text(in);
        bool taken = false;
        for (const auto& key : object.keys) taken = taken || key == name;
        if (taken) continue; // a reader keeps one of two equal keys; which one is not ours to test
        // The key is written only after the duplicate test, so the writer never sees a repeated
        // name within one object.
        out.key(name);
        object.children.push_back(generate(in, out, depth + 1));
        object.keys.push_back(std::move(name));
    }
    out.end_object();
    return object;
}

Expected generate_array(FuzzedDataProvider& in, writer::Writer& out, int depth) {
    Expected array = container(Expected::Container::Array);
    out.begin_array();
    const auto count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) array.children.push_back(generate(in, out, depth + 1));
    out.end_array();
    return array;
}

// Kinds 7 and 8 both make texts, so texts come twice as often as the other scalars; 9 is an object
// and anything above it an array. At max_depth the range ends at 8, so only scalars are chosen.
Expected generate(FuzzedDataProvider& in, writer::Writer& out, int depth) {
    const int kind = in.ConsumeIntegralInRange(0, depth >= max_depth ? 8 : 10);
    switch (kind) {
    case 0:
        out.null();
        return leaf(nullptr);
    case 1: {
        const bool value = in.ConsumeBool();
        out.boolean(value);
        return leaf(value);
    }
    case 2: {
        const auto value = in.ConsumeIntegral<std::int64_t>();
        out.integer(value);
        return leaf(value);
    }
    case 3: {
        const auto value = in.ConsumeIntegral<std::uint64_t>();
        out.unsigned_integer(value);
        return leaf(value);
    }
    case 4: {
        // The provider yields only finite doubles here; case 5 is what reaches NaN, infinities and
        // subnormals.
        const auto value = in.ConsumeFloatingPoint<double>();
        out.number(value);
        return leaf(value);
    }
    case 5: {
        double value = 0;
        const auto bits = in.ConsumeIntegral<std::uint64_t>();
        std::memcpy(&value, &bits, sizeof value); // every bit pattern: subnormals, NaN, infinities
        out.number(value);
        return leaf(value);
    }
    case 6: {
        float value = 0;
        const auto bits = in.ConsumeIntegral<std::uint32_t>();
        // Any 32-bit pattern, so NaN, infinities and subnormal floats reach the float overload of
        // number.
        std::memcpy(&value, &bits, sizeof value);
        out.number(value);
        return leaf(value);
    }
    case 7:
    case 8: {
        auto text = take_text(in);
        out.string(text);
        return leaf(std::move(text));
    }
    case 9:
        return generate_object(in, out, depth);
    default:
        return generate_array(in, out, depth);
    }
}

// The tolerance is two ulps of the expected value: for 1.0 that is 2 × 2^-52, so a read-back of
// 1.0 + 2^-52 still passes.
CORVELLAN_FUZZ_UNGUIDED void require_same_double(double expected, const json::value& read) {
    if (!std::isfinite(expected)) {
        require(read.is_null(), "a non-finite number is written as null");
        return;
    }
    require(read.is_double(), "a double reads back as a double");
    const double got = read.get_double();
    // Boost.JSON 1.81 reads decimals to within an ulp or two, not always correctly rounded.
    const double ulp = std::abs(std::nextafter(expected, std::numeric_limits<double>::infinity()) - expected);
    require(got == expected || std::abs(got - expected) <= 2 * ulp, "a double reads back as itself");
    // Kept apart from the value test because -0.0 == 0.0 compares true; only signbit shows a lost
    // minus sign.
    require(std::signbit(got) == std::signbit(expected), "a double keeps its sign");
}

// Object members are matched by position, so the reader must keep the written order as well as the
// keys.
CORVELLAN_FUZZ_UNGUIDED void require_same(const Expected& expected, const json::value& read) {
    if (expected.container == Expected::Container::Object) {
        require(read.is_object() && read.get_object().size() == expected.children.size(),
                "an object keeps its members");
        std::size_t index = 0;
        for (const auto& member : read.get_object()) {
            require(std::string_view(member.key()) == expected.keys[index], "members keep their order");
            require_same(expected.children[index], member.value());
            ++index;
        }
        return;
    }
    if (expected.container == Expected::Container::Array) {
        require(read.is_array() && read.get_array().size() == expected.children.size(), "an array keeps its elements");
        for (std::size_t i = 0; i < expected.children.size(); ++i)
            require_same(expected.children[i], read.get_array()[i]);
        return;
    }
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                require(read.is_null(), "null reads back");
            } else if constexpr (std::is_same_v<T, bool>) {
                require(read.is_bool() && read.get_bool() == value, "a boolean reads back");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                require(read.is_int64() && read.get_int64() == value, "a signed integer reads back");
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                // A value that fits in int64 reads back as int64, so 5 passes as int64 5, while
                // values above INT64_MAX must come back as uint64.
                const bool same = read.is_uint64() ? read.get_uint64() == value
                                                   : read.is_int64() && read.get_int64() >= 0 &&
                                                         static_cast<std::uint64_t>(read.get_int64()) == value;
                require(same, "an unsigned integer reads back");
            } else if constexpr (std::is_same_v<T, double>) {
                require_same_double(value, read);
            } else if constexpr (std::is_same_v<T, float>) {
                if (!std::isfinite(value)) {
                    require(read.is_null(), "a non-finite float is written as null");
                } else {
                    // A fraction or exponent is needed: a float 1 written as plain digits would be
                    // read back as an integer.
                    require(read.is_double(), "a float reads back as a number with a fraction or exponent");
                    // The double read back is narrowed before comparing: 0.1f written as its
                    // shortest text 0.1 reads as the double 0.1, which differs from the widened
                    // float but narrows back to 0.1f.
                    require(static_cast<float>(read.get_double()) == value, "a float reads back as itself");
                }
            } else {
                require(read.is_string() && std::string_view(read.get_string()) == value, "a text reads back");
            }
        },
        expected.scalar);
}

} // namespace

// One tree is generated and written in the same pass, then parsed, compared node by node, and the
// text scanned for raw control bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    writer::Writer out;
    const Expected expected = generate(in, out, 0);
    const std::string& text = out.text();

    json::parse_options options;
    options.max_depth = max_depth + 8;
    // Texts are written byte for byte; only valid UTF-8 makes a text that a strict reader takes.
    options.allow_invalid_utf8 = !corvellan::platform::is_valid_utf8(text);
    boost::system::error_code failure;
    // The error-code overload is used so that an unreadable text reaches the require below instead
    // of throwing.
    const json::value read = json::parse(text, failure, {}, options);
    require(!failure, "the written text is JSON");
    require_same(expected, read);

    // Control characters are always escaped, so none reaches the text raw.
    for (char c : text) require(static_cast<unsigned char>(c) >= 0x20, "no raw control character in the output");
    return 0;
}
