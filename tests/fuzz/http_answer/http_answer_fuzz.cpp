// An answer as the transfer engine hands it to the HTTP client: the head one line at a time
// (interim answers and followed redirects included), then the body. The head keeps its last
// block's status (three digits, or 0) and its headers by name and trimmed value; Content-Length
// reads as decimal digits within 64 bits and nothing else; the charset is the first "charset"
// parameter of Content-Type by the media-type grammar (quoted strings, quoted pairs); the body's
// text is valid UTF-8 whatever the label, and decodes as the label says: UTF-8 as itself,
// UTF-16 back to the same units, windows-1252 as the C library's CP1252 with the five bytes it
// leaves out as C1 controls, any other label as the C library's converter reads it in one go.

#include "fuzz_check.hpp"
#include "platform/http/http.hpp"
#include "platform/http/http_head.hpp"
#include "platform/text/utf8.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvellan::fuzz::require;
namespace http = corvellan::platform::http;
namespace platform = corvellan::platform;

CORVELLAN_FUZZ_UNGUIDED char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

CORVELLAN_FUZZ_UNGUIDED std::string lowered(std::string_view text) {
    std::string out;
    for (char c : text) out += ascii_lower(c);
    return out;
}

CORVELLAN_FUZZ_UNGUIDED bool is_ows(char c) { return c == ' ' || c == '\t'; }

CORVELLAN_FUZZ_UNGUIDED std::string_view trimmed(std::string_view text, std::string_view space = " \t") {
    while (!text.empty() && space.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && space.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// Decimal digits only, with an overflow test of the harness's own.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::uint64_t> modelled_length(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::uint64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

// The charset parameter by the media-type grammar: parameters after ";", each a name, "=" and a
// token or a quoted string whose quoted pairs stand for the character after the backslash.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> modelled_charset(std::string_view type) {
    std::size_t i = type.find(';');
    while (i != std::string_view::npos && i < type.size()) {
        ++i;
        while (i < type.size() && is_ows(type[i])) ++i;
        const std::size_t name_start = i;
        while (i < type.size() && type[i] != '=' && type[i] != ';') ++i;
        const std::string name = lowered(trimmed(type.substr(name_start, i - name_start)));
        if (i >= type.size() || type[i] == ';') continue;
        ++i;
        while (i < type.size() && is_ows(type[i])) ++i;
        std::string value;
        if (i < type.size() && type[i] == '"') {
            for (++i; i < type.size() && type[i] != '"'; ++i) {
                if (type[i] == '\\' && i + 1 < type.size()) ++i;
                value += type[i];
            }
            i = type.find(';', i);
        } else {
            const std::size_t end = type.find(';', i);
            value = trimmed(type.substr(i, end == std::string_view::npos ? end : end - i));
            i = end;
        }
        if (name == "charset") return value;
    }
    return std::nullopt;
}

CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> convert_in_one_go(std::string_view bytes, const char* label) {
    iconv_t handle = iconv_open("UTF-8", label);
    if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string input(bytes);
    std::string output(bytes.size() * 8 + 16, '\0');
    char* in = input.data();
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    const std::size_t done = iconv(handle, &in, &in_left, &out, &out_left);
    // A stateful charset may still owe its closing shift.
    const std::size_t flushed =
        done == static_cast<std::size_t>(-1) ? done : iconv(handle, nullptr, nullptr, &out, &out_left);
    iconv_close(handle);
    if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1) || in_left != 0)
        return std::nullopt;
    output.resize(output.size() - out_left);
    return output;
}

CORVELLAN_FUZZ_UNGUIDED std::string utf16_units(std::string_view utf8, bool little_endian) {
    std::string out;
    const auto unit = [&](std::uint32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += little_endian ? low : high;
        out += little_endian ? high : low;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto character = platform::decode_utf8_at(utf8, i);
        i += character.length;
        const auto c = static_cast<std::uint32_t>(character.code_point);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

CORVELLAN_FUZZ_UNGUIDED bool well_formed_utf16(std::string_view bytes, bool little_endian) {
    if (bytes.size() % 2 != 0) return false;
    const auto unit = [&](std::size_t k) {
        const auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
        return static_cast<std::uint32_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto u = unit(i);
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const auto next = unit(i + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            i += 2;
        }
    }
    return true;
}

CORVELLAN_FUZZ_UNGUIDED std::string windows_1252_model(std::string_view bytes) {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            auto converted = convert_in_one_go(one, "CP1252");
            if (!converted) {
                converted.emplace();
                platform::append_utf8(*converted, static_cast<char32_t>(b));
            }
            t[static_cast<std::size_t>(b)] = *converted;
        }
        return t;
    }();
    std::string out;
    for (char c : bytes) out += table[static_cast<unsigned char>(c)];
    return out;
}

CORVELLAN_FUZZ_UNGUIDED bool in(std::string_view label, std::initializer_list<std::string_view> labels) {
    for (auto known : labels)
        if (label == known) return true;
    return false;
}

CORVELLAN_FUZZ_UNGUIDED void check_text(std::string_view body, const std::optional<std::string>& charset) {
    const std::string text = http::decode_text(body, charset);
    require(platform::is_valid_utf8(text), "the decoded text is valid UTF-8");

    std::string_view bytes = body;
    std::string label = charset ? lowered(trimmed(*charset, " \t\r\n\f")) : std::string();
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        label = "utf-8";
    } else if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        label = "utf-16le";
    } else if (bytes.starts_with("\xFE\xFF")) {
        bytes.remove_prefix(2);
        label = "utf-16be";
    }
    const bool little =
        in(label, {"utf-16", "utf-16le", "ucs-2", "unicode", "csunicode", "iso-10646-ucs-2", "unicodefeff"});
    const bool big = in(label, {"utf-16be", "unicodefffe"});
    if (little || big) {
        if (well_formed_utf16(bytes, little))
            require(utf16_units(text, little) == bytes, "well-formed UTF-16 decodes to the same units");
        else
            require(text.find("\xEF\xBF\xBD") != std::string::npos, "ill-formed UTF-16 leaves a replacement");
        return;
    }
    if (in(label, {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
                   "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
                   "x-cp1252"})) {
        require(text == windows_1252_model(bytes), "windows-1252 decodes byte by byte as CP1252");
        return;
    }
    const bool utf8 = label.empty() || in(label, {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8",
                                                  "unicode20utf8", "x-unicode20utf8"});
    // A label is a name: one that holds a NUL names nothing the C library could be asked for.
    if (utf8 || label.find('\0') != std::string::npos) {
        require(text == platform::to_utf8_lossy(bytes), "UTF-8 and unknown labels decode as UTF-8");
        return;
    }
    if (auto whole = convert_in_one_go(bytes, label.c_str()); whole && platform::is_valid_utf8(*whole))
        require(text == *whole, "a charset the C library knows decodes as it converts in one go");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = corvellan::fuzz::as_text({data, size});

    http::HeadBlock block;
    std::size_t at = 0;
    bool ended = false;
    // The harness's own reading of the last block: its status line and its header lines.
    std::string_view last_status_line;
    while (at < input.size() && !ended) {
        const auto end = input.find('\n', at);
        const auto line = input.substr(at, end == std::string_view::npos ? end : end + 1 - at);
        at = end == std::string_view::npos ? input.size() : end + 1;
        if (line.starts_with("HTTP/")) last_status_line = line;
        ended = block.take_line(line);
    }

    const int status = block.status();
    if (!last_status_line.empty()) {
        const auto space = last_status_line.find(' ');
        const auto digits =
            space == std::string_view::npos ? std::string_view() : last_status_line.substr(space + 1, 3);
        const bool three_digits =
            digits.size() == 3 && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
        require(status == (three_digits ? std::stoi(std::string(digits)) : 0),
                "the status is the three digits after the status line's first blank, or 0");
    } else {
        require(status == 0, "without a status line there is no status");
    }
    if (ended) require(!(status >= 100 && status < 200), "an interim answer is not the answer's head");

    std::optional<std::string_view> content_type;
    std::optional<std::string_view> content_length;
    for (const auto& header : block.headers()) {
        // The engine splits lines at their line feeds; a carriage return inside a line stays.
        require(header.name.find_first_of(":\n") == std::string::npos, "a header's name stops at its colon");
        require(header.value.find('\n') == std::string::npos, "a header's value is one line");
        require(header.value.empty() || (!is_ows(header.value.front()) && !is_ows(header.value.back())),
                "a header's value has no white space around it");
        if (!content_type && http::same_header_name(header.name, "Content-Type")) content_type = header.value;
        if (!content_length && http::same_header_name(header.name, "content-length")) content_length = header.value;
    }
    if (content_length)
        require(http::parse_content_length(*content_length) == modelled_length(*content_length),
                "Content-Length reads as decimal digits within 64 bits");

    const auto charset = content_type ? http::charset_of(*content_type) : std::nullopt;
    require(charset == (content_type ? modelled_charset(*content_type) : std::nullopt),
            "the charset is the first charset parameter by the media-type grammar");
    check_text(input.substr(at), charset);
    return 0;
}
