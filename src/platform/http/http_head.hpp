#pragma once

// The head of an answer as the transfer engine hands it over, one line at a time. Only the HTTP
// client's own files and its tests include this.

#include "platform/http/http.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvellan::platform::http {

// Header names compare without regard to ASCII case.
[[nodiscard]] bool same_header_name(std::string_view a, std::string_view b);

// The status code of a status line ("HTTP/1.1 200 OK", "HTTP/2 200"): the three characters after
// its first blank when all three are digits; 0 otherwise.
[[nodiscard]] int parse_status(std::string_view status_line);

// A Content-Length value: decimal digits only, within 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The header block being received. Interim answers (1xx) and the redirects that the engine
// follows (3xx with a Location) come before the answer's own head, each as a block of its own.
class HeadBlock {
public:
    // Takes one line, its line break included or not. True when the line is the blank line that
    // ends the answer's own head, which `status` and `headers` then hold.
    bool take_line(std::string_view line);

    [[nodiscard]] int status() const { return status_; }
    // Names as the server wrote them, values without the white space around them, folded lines
    // joined to the header before them by one blank.
    [[nodiscard]] const std::vector<Header>& headers() const { return headers_; }

private:
    int status_ = 0;
    std::vector<Header> headers_;
    bool has_location_ = false;
};

} // namespace corvellan::platform::http
