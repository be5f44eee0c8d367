/*
 * Turns status codes into status lines, finds the charset parameter of a Content-Type value and
 * decodes a body's bytes into UTF-8 text. decode_text chooses the decoder: a leading byte order
 * mark first, then the charset label, lowered and trimmed, matched against fixed lists of names
 * for UTF-8, UTF-16 and windows-1252. Any other label goes to the C library's iconv. decode_utf16
 * and decode_with_iconv put the replacement bytes in place of what they cannot decode rather than
 * failing, and decode_text returns text on every path.
 */
#include "platform/http/http.hpp"
#include "platform/text/utf8.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace corvellan::platform::http {
namespace {

struct ReasonPhrase {
    int status;
    std::string_view phrase;
};

// status_line searches this by status from the front, so the order of entries does not affect
// lookup.
constexpr std::array reason_phrases{
    ReasonPhrase{100, "Continue"},
    ReasonPhrase{101, "Switching Protocols"},
    ReasonPhrase{102, "Processing"},
    ReasonPhrase{200, "OK"},
    ReasonPhrase{201, "Created"},
    ReasonPhrase{202, "Accepted"},
    ReasonPhrase{203, "Non Authoritative Information"},
    ReasonPhrase{204, "No Content"},
    ReasonPhrase{205, "Reset Content"},
    ReasonPhrase{206, "Partial Content"},
    ReasonPhrase{207, "Multi-Status"},
    ReasonPhrase{208, "Already Reported"},
    ReasonPhrase{226, "IM Used"},
    ReasonPhrase{300, "Multiple Choices"},
    ReasonPhrase{301, "Moved Permanently"},
    ReasonPhrase{302, "Found"},
    ReasonPhrase{303, "See Other"},
    ReasonPhrase{304, "Not Modified"},
    ReasonPhrase{305, "Use Proxy"},
    ReasonPhrase{307, "Temporary Redirect"},
    ReasonPhrase{308, "Permanent Redirect"},
    ReasonPhrase{400, "Bad Request"},
    ReasonPhrase{401, "Unauthorized"},
    ReasonPhrase{402, "Payment Required"},
    ReasonPhrase{403, "Forbidden"},
    ReasonPhrase{404, "Not Found"},
    ReasonPhrase{405, "Method Not Allowed"},
    ReasonPhrase{406, "Not Acceptable"},
    ReasonPhrase{407, "Proxy Authentication Required"},
    ReasonPhrase{408, "Request Timeout"},
    ReasonPhrase{409, "Conflict"},
    ReasonPhrase{410, "Gone"},
    ReasonPhrase{411, "Length Required"},
    ReasonPhrase{412, "Precondition Failed"},
    ReasonPhrase{413, "Payload Too Large"},
    ReasonPhrase{414, "URI Too Long"},
    ReasonPhrase{415, "Unsupported Media Type"},
    ReasonPhrase{416, "Range Not Satisfiable"},
    ReasonPhrase{417, "Expectation Failed"},
    ReasonPhrase{418, "I'm a teapot"},
    ReasonPhrase{421, "Misdirected Request"},
    ReasonPhrase{422, "Unprocessable Entity"},
    ReasonPhrase{423, "Locked"},
    ReasonPhrase{424, "Failed Dependency"},
    ReasonPhrase{426, "Upgrade Required"},
    ReasonPhrase{428, "Precondition Required"},
    ReasonPhrase{429, "Too Many Requests"},
    ReasonPhrase{431, "Request Header Fields Too Large"},
    ReasonPhrase{451, "Unavailable For Legal Reasons"},
    ReasonPhrase{500, "Internal Server Error"},
    ReasonPhrase{501, "Not Implemented"},
    ReasonPhrase{502, "Bad Gateway"},
    ReasonPhrase{503, "Service Unavailable"},
    ReasonPhrase{504, "Gateway Timeout"},
    ReasonPhrase{505, "HTTP Version Not Supported"},
    ReasonPhrase{506, "Variant Also Negotiates"},
    ReasonPhrase{507, "Insufficient Storage"},
    ReasonPhrase{508, "Loop Detected"},
    ReasonPhrase{510, "Not Extended"},
    ReasonPhrase{511, "Network Authentication Required"},
};

// Appended for each unit, byte or cut-off sequence that cannot be decoded.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Example: " UTF-8\r" becomes "utf-8"; text made only of white space becomes empty, which
// encoding_of reads as UTF-8.
std::string lower_trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\f");
    std::string out;
    for (char c : text.substr(first, last - first + 1)) out += ascii_lower(c);
    return out;
}

// Reads two-byte units in the given order; a lone surrogate of either kind and an odd last byte
// each become one replacement.
std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    std::size_t i = 0;
    auto unit = [&](std::size_t k) {
        auto a = static_cast<unsigned char>(bytes[k]);
        auto b = static_cast<unsigned char>(bytes[k + 1]);
        return static_cast<std::uint32_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    while (i + 1 < bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                std::uint32_t next = unit(i);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    i += 2;
                    // Example: D83D then DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                    continue;
                }
            }
            // A high surrogate not followed by a low one is replaced, and the unit after it is
            // left to be read again on its own.
            out += replacement;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out += replacement;
        } else {
            append_utf8(out, u);
        }
    }
    // An odd byte left over once all whole pairs are read.
    if (i < bytes.size()) out += replacement;
    return out;
}

// windows-1252, which Web content means by every Latin-1 and ASCII label.
std::string decode_windows_1252(std::string_view bytes) {
    static constexpr std::array<std::uint16_t, 32> high{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // Only 0x80 to 0x9F go through the table; every other byte stands for the code point of
        // the same value, so 0xE9 becomes U+00E9.
        if (b >= 0x80 && b < 0xA0)
            append_utf8(out, high[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

// Closes the handle on every return after iconv_open has succeeded.
struct IconvDeleter {
    iconv_t handle;
    ~IconvDeleter() { iconv_close(handle); }
};

// Other charsets through the C library; a byte it cannot convert becomes U+FFFD.
std::optional<std::string> decode_with_iconv(std::string_view bytes, const std::string& label) {
    // The C library would read the name only up to a NUL: another charset than the one named.
    if (label.find('\0') != std::string::npos) return std::nullopt;
    iconv_t handle = iconv_open("UTF-8", label.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    IconvDeleter owner{handle};
    std::string out;
    // iconv takes non-const char pointers and advances them, so the input is copied into a buffer
    // it may walk.
    std::string input(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::array<char, 4096> buffer{};
    while (in_left > 0) {
        char* out_ptr = buffer.data();
        std::size_t out_left = buffer.size();
        // Output goes through a 4096-byte buffer; what was written is appended before errno is
        // looked at.
        std::size_t done = iconv(handle, &in, &in_left, &out_ptr, &out_left);
        out.append(buffer.data(), buffer.size() - out_left);
        if (done != static_cast<std::size_t>(-1)) break;
        // E2BIG only means the buffer filled; the loop drains it and calls again from where iconv
        // stopped.
        if (errno == E2BIG) continue;
        // Any other failure writes one replacement: an incomplete sequence at the end stops the
        // loop, and otherwise the offending byte is skipped so conversion resumes after it.
        out += replacement;
        if (errno == EINVAL) break;
        ++in;
        --in_left;
    }
    // A stateful charset (windows-1258 waiting for a combining mark, ISO-2022's shifts) may still
    // hold the last character back.
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    // Null input asks iconv to write any held-back output and reset its state; if that fails,
    // nothing more is appended.
    if (iconv(handle, nullptr, nullptr, &out_ptr, &out_left) != static_cast<std::size_t>(-1))
        out.append(buffer.data(), buffer.size() - out_left);
    return out;
}

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252, Other };

// Labels must already be lowered and trimmed; an empty label, meaning no charset, counts as UTF-8,
// and "utf-16" with no byte order named is read little-endian.
Encoding encoding_of(const std::string& label) {
    static constexpr std::array<std::string_view, 6> utf8{"utf-8",         "utf8",          "unicode-1-1-utf-8",
                                                          "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    static constexpr std::array<std::string_view, 7> utf16le{"utf-16",    "utf-16le",        "ucs-2",      "unicode",
                                                             "csunicode", "iso-10646-ucs-2", "unicodefeff"};
    static constexpr std::array<std::string_view, 2> utf16be{"utf-16be", "unicodefffe"};
    static constexpr std::array<std::string_view, 17> latin{
        "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
        "us-ascii",       "windows-1252", "x-cp1252"};
    auto in = [&](const auto& list) { return std::ranges::find(list, label) != list.end(); };
    if (label.empty() || in(utf8)) return Encoding::Utf8;
    if (in(utf16le)) return Encoding::Utf16Le;
    if (in(utf16be)) return Encoding::Utf16Be;
    if (in(latin)) return Encoding::Windows1252;
    return Encoding::Other;
}

} // namespace

// Example: 404 gives "404 Not Found", 299 gives "299 <unknown status code>".
std::string status_line(int status) {
    std::string out = std::to_string(status);
    auto found = std::ranges::find(reason_phrases, status, &ReasonPhrase::status);
    out += ' ';
    out += found != reason_phrases.end() ? found->phrase : std::string_view("<unknown status code>");
    return out;
}

std::optional<std::string> charset_of(std::string_view content_type) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    const auto trim = [&](std::string_view text) {
        while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
        while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
        return text;
    };
    // Parameters follow the media type, each "; name=value", the value a token or a quoted
    // string, in which a ";" is text and a backslash stands before the character it quotes.
    std::string_view rest = content_type.substr(std::min(content_type.find(';'), content_type.size()));
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const auto name_end = rest.find_first_of("=;");
        // A name running to the end with no '=' or ';' ends the search; a name cut by ';' has no
        // value and is skipped, the loop dropping that ';' next.
        if (name_end == std::string_view::npos) break;
        std::string name;
        for (char c : trim(rest.substr(0, name_end))) name += ascii_lower(c);
        rest.remove_prefix(name_end);
        if (rest.front() == ';') continue;
        rest.remove_prefix(1);
        while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
        std::string value;
        if (rest.starts_with('"')) {
            std::size_t i = 1;
            // Runs to the closing quote or the end of the text; a backslash as the last character
            // is kept as text.
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                value += rest[i];
            }
            // Anything between the closing quote and the next ';' is ignored.
            rest.remove_prefix(std::min(rest.find(';', i), rest.size()));
        } else {
            const auto end = std::min(rest.find(';'), rest.size());
            value = trim(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        // The first charset parameter wins, returned with its case kept; it may be empty, as for
        // "charset=". Example: 'text/html; Charset="utf-8"' gives utf-8.
        if (name == "charset") return value;
    }
    return std::nullopt;
}

std::string decode_text(std::string_view bytes, std::optional<std::string_view> charset) {
    // A byte order mark overrides any charset and is dropped before decoding.
    if (bytes.starts_with("\xEF\xBB\xBF")) return to_utf8_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
    // This lowered label is also the name handed to iconv_open.
    const std::string label = charset ? lower_trimmed(*charset) : std::string();
    switch (encoding_of(label)) {
    case Encoding::Utf8:
        return to_utf8_lossy(bytes);
    case Encoding::Utf16Le:
        return decode_utf16(bytes, true);
    case Encoding::Utf16Be:
        return decode_utf16(bytes, false);
    case Encoding::Windows1252:
        return decode_windows_1252(bytes);
    case Encoding::Other:
        break;
    }
    // The C library's converters may write what is not UTF-8 (UCS-4 beyond U+10FFFF).
    if (auto decoded = decode_with_iconv(bytes, label)) return to_utf8_lossy(*decoded);
    // A label iconv cannot open, or one holding a NUL, takes the same path as a UTF-8 label.
    return to_utf8_lossy(bytes);
}

} // namespace corvellan::platform::http
