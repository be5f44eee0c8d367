/*
 * Checks which trusted comments parse_release_comment reads as a release name. In the table, only
 * the exact form of three words joined by single spaces gives a ReleaseName. Every other shape
 * gives nothing: too few or too many words, spaces at either end, a doubled space, a tab, a
 * trailing carriage return, the empty string, and the tab-separated comment minisign writes by
 * default.
 */
#include "shell/services/updater/release_signature.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell::updater {
namespace {

TEST(ReleaseComment, ReadsThreeWordsAndNothingElse) {
    struct Case {
        std::string_view comment;
        std::optional<ReleaseName> read;
    };
    const Case cases[] = {
        {"corvellan 1.0.3 linux-x86_64", ReleaseName{"corvellan", "1.0.3", "linux-x86_64"}},
        {"corvellan 2.0.0-rc.1 linux-x86_64", ReleaseName{"corvellan", "2.0.0-rc.1", "linux-x86_64"}},
        // What minisign writes when no comment is given, and near misses of the form.
        {"timestamp:1700000000\tfile:corvellan\thashed", std::nullopt},
        {"corvellan 1.0.3", std::nullopt},
        {"corvellan 1.0.3 linux-x86_64 ", std::nullopt},
        {" corvellan 1.0.3 linux-x86_64", std::nullopt},
        {"corvellan  1.0.3 linux-x86_64", std::nullopt},
        {"corvellan 1.0.3 linux-x86_64 extra", std::nullopt},
        {"corvellan 1.0.3\tlinux-x86_64", std::nullopt},
        {"corvellan 1.0.3 linux-x86_64\r", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming c.comment after the check makes a failing row name the comment it came from.
    for (const auto& c : cases) EXPECT_EQ(parse_release_comment(c.comment), c.read) << c.comment;
}

} // namespace
} // namespace corvellan::shell::updater
