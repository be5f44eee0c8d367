/*
 * Checks the three folder resolvers against one table. Each case sets or unsets the folder's XDG
 * variable and HOME, then expects the XDG value, the folder's fixed path below HOME, or an error.
 * An absolute XDG value wins; an empty or relative one falls back to HOME, and an empty, relative
 * or missing HOME yields no folder. A last test checks that the environment is read again on each
 * call.
 */
#include "platform/os/known_folders.hpp"

#include "scoped_environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvellan::platform {
namespace {

struct FolderCase {
    const char* name;
    std::optional<std::string> xdg; // the XDG variable of the folder, unset when absent
    std::optional<std::string> home;
    std::optional<std::string> expected; // nothing: the folder cannot be determined
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// Ties a folder's variable, the suffix appended to HOME, and the resolver under test, so one table
// serves all three.
struct Folder {
    const char* variable;
    // This suffix starts with a slash, so it is joined to HOME by plain string concatenation.
    const char* below_home;
    Result<std::filesystem::path> (*resolve)();
};

const Folder roaming{"XDG_CONFIG_HOME", "/.config", &roaming_app_data_dir};
const Folder data{"XDG_DATA_HOME", "/.local/share", &local_data_dir};
const Folder cache{"XDG_CACHE_HOME", "/.cache", &cache_dir};

void check(const Folder& folder, const FolderCase& c) {
    testing::ScopedEnvironment env;
    if (c.xdg)
        env.set(folder.variable, *c.xdg);
    else
        env.unset(folder.variable);
    if (c.home)
        env.set("HOME", *c.home);
    else
        env.unset("HOME");

    const auto resolved = folder.resolve();
    if (!c.expected) {
        EXPECT_FALSE(resolved) << resolved->native();
        return;
    }
    ASSERT_TRUE(resolved) << resolved.error().describe();
    // "HOME" here stands for the folder below $HOME: XdgUnset for the data folder expects
    // "/home/u/.local/share".
    const std::string expected = *c.expected == "HOME" ? *c.home + folder.below_home : *c.expected;
    EXPECT_EQ(resolved->native(), expected);
}

class KnownFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(KnownFolder, Roaming) { check(roaming, GetParam()); }
TEST_P(KnownFolder, Data) { check(data, GetParam()); }
TEST_P(KnownFolder, Cache) { check(cache, GetParam()); }

// "HOME" as the expectation stands for the folder below $HOME.
INSTANTIATE_TEST_SUITE_P(Table, KnownFolder,
                         ::testing::Values(FolderCase{"XdgAbsolute", "/xdg/base", "/home/u", "/xdg/base"},
                                           FolderCase{"XdgWithoutHome", "/xdg/base", std::nullopt, "/xdg/base"},
                                           FolderCase{"XdgUnset", std::nullopt, "/home/u", "HOME"},
                                           FolderCase{"XdgEmpty", "", "/home/u", "HOME"},
                                           FolderCase{"XdgRelative", "rel/cfg", "/home/u", "HOME"},
                                           FolderCase{"NoBaseAtAll", std::nullopt, std::nullopt, std::nullopt},
                                           FolderCase{"OnlyRelativeBases", "rel/cfg", "rel/home", std::nullopt},
                                           FolderCase{"EmptyHome", std::nullopt, "", std::nullopt}));

// The same variable is changed twice in one scope, so any cached result would show as the old
// path.
TEST(KnownFolder, IsReadAfreshAtEveryCall) {
    testing::ScopedEnvironment env;
    env.set("XDG_CONFIG_HOME", "/first");
    EXPECT_EQ(roaming_app_data_dir()->native(), "/first");
    env.set("XDG_CONFIG_HOME", "/second");
    EXPECT_EQ(roaming_app_data_dir()->native(), "/second");
    // Once both the variable and HOME are gone, the fallback fails as well, so the call must
    // return an error.
    env.unset("XDG_CONFIG_HOME").unset("HOME");
    EXPECT_FALSE(roaming_app_data_dir());
}

} // namespace
} // namespace corvellan::platform
