/*
 * Tests parse_version on the forms a manifest may carry and checks that compare_precedence follows
 * semantic-versioning order, including pre-release labels, which are compared field by field.
 */
#include "shell/services/updater/version.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell::updater {
namespace {

// A parse failure is reported, and a default Version is returned so the calling expression still
// runs.
Version v(std::string_view text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Version{});
}

TEST(UpdateVersion, ReadsManifestForms) {
    // text() drops a leading lowercase v and any build metadata after +, and keeps the pre-release
    // part.
    EXPECT_EQ(v("v1.2.0").text(), "1.2.0");
    EXPECT_EQ(v("1.2.0-rc.1+build.7").text(), "1.2.0-rc.1");
    EXPECT_EQ(v("1.0.0+build-1").text(), "1.0.0");
    // Rejected: missing parts, a doubled or uppercase prefix, an empty pre-release, a leading zero
    // and a trailing space.
    for (std::string_view bad : {"", "v", "1.2", "vv1.2.0", "V1.2.0", "1.2.0-", "01.2.0", "1.2.0 "})
        EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
}

// Each version ranks strictly below the next, the order of the semantic-versioning rules' example
// with the cases that a plain comparison of the labels gets wrong.
TEST(UpdateVersion, PrecedenceFollowsSemanticVersioning) {
    const std::vector<std::string_view> ascending = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                                     "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                                     "1.0.2-rc.1",   "1.0.2",         "1.0.10",           "1.2.0",
                                                     "1.10.0",       "2.0.0"};
    // Adjacent pairs are checked both ways round, so each comparison must be strictly ordered and
    // antisymmetric.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_TRUE(compare_precedence(v(ascending[i]), v(ascending[i + 1])) < 0)
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_TRUE(compare_precedence(v(ascending[i + 1]), v(ascending[i])) > 0);
    }
    // Build metadata and the v prefix do not count, so these two are equal.
    EXPECT_TRUE(compare_precedence(v("1.0.2+a"), v("v1.0.2+b")) == 0);
}

} // namespace
} // namespace corvellan::shell::updater
