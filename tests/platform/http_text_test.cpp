#include "platform/http/http.hpp"
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace corvellan::platform::http {
namespace {

TEST(HttpText, StatusLineHasTheStandardReasonPhrase) {
    struct Case {
        int status;
        std::string_view line;
    };
    for (const auto& [status, line] : {
             Case{200, "200 OK"},
             Case{401, "401 Unauthorized"},
             Case{429, "429 Too Many Requests"},
             Case{503, "503 Service Unavailable"},
             Case{299, "299 <unknown status code>"},
             Case{599, "599 <unknown status code>"},
         }) {
        EXPECT_EQ(status_line(status), line);
    }
}

TEST(HttpText, CharsetIsTakenFromTheContentType) {
    struct Case {
        std::string_view content_type;
        std::optional<std::string> charset;
    };
    for (const auto& [content_type, charset] : {
             Case{"application/json", std::nullopt},
             Case{"text/plain; charset=utf-8", "utf-8"},
             Case{"text/plain;CHARSET=\"ISO-8859-1\"", "ISO-8859-1"},
             Case{"text/html; format=flowed; charset = koi8-r ", "koi8-r"},
             // A quoted value is text: its ";" ends nothing, and a backslash quotes the next character.
             Case{"text/plain; note=\"a;charset=utf-16;b\"; charset=utf-8", "utf-8"},
             Case{"text/plain; charset=\"utf\\-8\"", "utf-8"},
         }) {
        EXPECT_EQ(charset_of(content_type), charset) << content_type;
    }
}

TEST(HttpText, BodiesAreDecodedWithMalformedSequencesReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::optional<std::string_view> charset;
        std::string text;
    };
    for (const auto& [bytes, charset, text] : std::vector<Case>{
             {"plain", std::nullopt, "plain"},
             {"caf\xC3\xA9", std::nullopt, "café"},
             // One replacement per maximal ill-formed subpart.
             {"a\xF0\x9F\x98"
              "b",
              std::nullopt, "a" + fffd + "b"},
             {"\xC0\xAF", "utf-8", fffd + fffd},
             {"\xED\xA0\x80", std::nullopt, fffd + fffd + fffd},
             {"\xE9t\xE9 \x80", "iso-8859-1", "été €"},
             {"\xE9t\xE9", "US-ASCII", "été"},
             {"\xEF\xBB\xBFhi", "iso-8859-1", "hi"},
             {std::string("\xFF\xFEh\0i\0", 6), std::nullopt, "hi"},
             {std::string("\0h\0i\xD8\x3D\xDE\x00", 8), "utf-16be", "hi😀"},
             {"\xE9", "no-such-charset", fffd},
             {"\xC1\xC2", "koi8-r", "аб"},
             // A stateful charset holds its last character back until the end.
             {"abc", "windows-1258", "abc"},
             // The C library would read the name only up to the NUL.
             {std::string("h\0", 2), std::string_view("utf-16\0x", 8), std::string("h\0", 2)},
         }) {
        EXPECT_EQ(decode_text(bytes, charset), text) << bytes;
    } // UCS-4 beyond U+10FFFF, which the C library writes in a form that is not UTF-8.
    EXPECT_TRUE(is_valid_utf8(decode_text("Cf\xE9\x81", "ucs4")));
}

} // namespace
} // namespace corvellan::platform::http
