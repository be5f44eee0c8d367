#pragma once

#include "shell/config.hpp"

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell::updater {

// A semantic version with what decides its precedence: the three numbers and the pre-release
// identifiers. Build metadata is read and dropped, as it never counts.
struct Version {
    SemanticVersion core;
    std::vector<std::string> pre_release;

    // "1.2.3" or "1.2.3-rc.1", without the build metadata.
    [[nodiscard]] std::string text() const;
};

// A semantic version as update manifests write it: a leading "v" is allowed ("v1.2.0").
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// Semantic-version precedence: the numbers in order; then a version without pre-release ranks above
// one with; identifiers compare one by one, numeric ones by value and below alphanumeric ones, which
// compare in ASCII order; a longer list ranks above its own prefix.
[[nodiscard]] std::strong_ordering compare_precedence(const Version& a, const Version& b);

} // namespace corvellan::shell::updater
