/*
 * Turns an answer's head, taken one line at a time, into a status and an ordered list of headers.
 * Each status line clears what earlier blocks stored, so interim and followed-redirect heads leave
 * nothing behind. The blank line ends the head only when it closes the answer's own block.
 */
#include "platform/http/http_head.hpp"

#include <algorithm>
#include <charconv>

namespace corvellan::platform::http {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

bool same_header_name(std::string_view a, std::string_view b) {
    // Names of differing length compare unequal; only A to Z are lowered, so bytes beyond ASCII
    // must match exactly.
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

int parse_status(std::string_view status_line) {
    auto space = status_line.find(' ');
    if (space == std::string_view::npos) return 0;
    // In "HTTP/2 200" the first blank is at 6, so the digits are "200"; "HTTP/1.1 20" leaves two
    // characters and gives 0.
    const auto digits = status_line.substr(space + 1, 3);
    if (digits.size() != 3 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    std::uint64_t length = 0;
    // from_chars on an unsigned type rejects signs and white space; empty text, overflow past 64
    // bits or any trailing character gives no value.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

bool HeadBlock::take_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        status_ = parse_status(line);
        headers_.clear();
        has_location_ = false;
        return false;
    }
    if (line.empty()) {
        // Interim answers and redirects that the engine follows are not the answer's head.
        if (status_ >= 100 && status_ < 200) return false;
        // A 3xx without a non-empty Location, and an unreadable status of 0, end the head as the
        // answer's own.
        if (status_ >= 300 && status_ < 400 && has_location_) return false;
        return true;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
        // A line of white space alone adds nothing.
        const auto folded = trimmed(line);
        auto& value = headers_.back().value;
        if (!folded.empty() && !value.empty()) value += ' ';
        value += folded;
        return false;
    }
    auto colon = line.find(':');
    // Lines without a colon are dropped; repeated names are all kept, in order.
    if (colon == std::string_view::npos) return false;
    Header header{std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))};
    if (same_header_name(header.name, "location") && !header.value.empty()) has_location_ = true;
    headers_.push_back(std::move(header));
    return false;
}

} // namespace corvellan::platform::http
