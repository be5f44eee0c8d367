/*
 * Parses version texts and ranks them by semantic-version precedence. parse_version drops one
 * leading "v" and passes the rest to parse_semantic_version_parts, keeping its core and
 * pre-release identifiers. compare_precedence orders by the core first, then by the pre-release
 * lists, comparing them one identifier at a time through compare_identifiers.
 */
#include "shell/services/updater/version.hpp"

#include <algorithm>

namespace corvellan::shell::updater {
namespace {

// An empty identifier counts as numeric, since all_of over no characters is true.
bool is_numeric(std::string_view identifier) {
    return std::ranges::all_of(identifier, [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // Compared as numbers of any length: the shorter one (leading zeros aside) is smaller.
        const auto a_digits = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const auto b_digits = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (a_digits.size() != b_digits.size()) return a_digits.size() <=> b_digits.size();
        return a_digits.compare(b_digits) <=> 0;
    }
    // A numeric identifier ranks below an alphanumeric one, so "rc.1" is less than "rc.a".
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

std::string Version::text() const {
    std::string out = std::to_string(core.major) + "." + std::to_string(core.minor) + "." + std::to_string(core.patch);
    // For pre-release {"rc","1"}, the first identifier gets "-" and later ones get ".", giving
    // "1.2.3-rc.1".
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
    return out;
}

std::optional<Version> parse_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // The shell's one reader of version texts; only the leading "v" is the manifests' own.
    auto parts = parse_semantic_version_parts(text);
    if (!parts) return std::nullopt;
    return Version{parts->core, std::move(parts->pre_release)};
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto order = a.core <=> b.core; order != 0) return order;
    // If only one side has no pre-release, that side is greater: 1.0.0 ranks above 1.0.0-rc.1. If
    // both have none, they are equal.
    if (a.pre_release.empty() || b.pre_release.empty())
        return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
               : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                            : std::strong_ordering::less;
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
    }
    // All shared identifiers matched, so the longer list wins: "rc.1" is less than "rc.1.2".
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace corvellan::shell::updater
