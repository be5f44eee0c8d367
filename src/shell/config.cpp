/*
 * Reads version texts of the "1.2.3-rc.1+build.5" form into their three numbers and pre-release
 * identifiers, checking the build metadata and then dropping it. The parser peels the text from
 * the right: what follows the first "+" is metadata, what follows the first "-" of the rest is the
 * pre-release, and what remains must be three numbers. Both identifier lists go through
 * `read_identifiers`, the numbers through `parse_number`.
 */
#include "shell/config.hpp"

#include <algorithm>
#include <charconv>

namespace corvellan::shell {
namespace {

// Only plain decimal digits pass: "0" does, "01" and "" do not, from_chars takes no sign for an
// unsigned type, and "18446744073709551616" fails as out of range.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Tested by hand rather than with std::isalnum, whose answer for other bytes depends on the locale.
bool is_identifier_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A pre-release's numeric identifiers are numbers and have no leading zero ("rc.01" is no
// version); build metadata's may ("build.007").
std::optional<std::vector<std::string>> read_identifiers(std::string_view text, bool numbers_without_leading_zero) {
    std::vector<std::string> identifiers;
    // Splits on every dot and refuses an empty part, so "", "rc." and "rc..1" all fail.
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || !std::ranges::all_of(part, is_identifier_character)) return std::nullopt;
        const bool numeric = part.find_first_not_of("0123456789") == std::string_view::npos;
        if (numbers_without_leading_zero && numeric && part.size() > 1 && part.front() == '0') return std::nullopt;
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos) return identifiers;
        start = dot + 1;
    }
}

} // namespace

std::optional<SemanticVersionParts> parse_semantic_version_parts(std::string_view text) {
    // The metadata is cut off first so that a hyphen inside it, as in "1.0.0+build-7", is not
    // taken for the pre-release dash.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!read_identifiers(text.substr(plus + 1), false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersionParts parts;
    // The first dash starts the pre-release and any later ones belong to it: "1.0.0-rc-1" has the
    // single identifier "rc-1".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        auto pre_release = read_identifiers(text.substr(dash + 1), true);
        if (!pre_release) return std::nullopt;
        parts.pre_release = std::move(*pre_release);
        text = text.substr(0, dash);
    }
    const std::size_t first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto major = parse_number(text.substr(0, first));
    const auto minor = parse_number(text.substr(first + 1, second - first - 1));
    const auto patch = parse_number(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    parts.core = SemanticVersion{*major, *minor, *patch};
    return parts;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto parts = parse_semantic_version_parts(text);
    if (!parts) return std::nullopt;
    return parts->core;
}

} // namespace corvellan::shell
