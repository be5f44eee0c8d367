/*
 * Exercises FileScope::authorize against a real temporary folder tree full of symbolic links,
 * together with the helpers it is built from: resolve_path, parse_path_pattern, parse_user_dir and
 * system_base_folders. The fixture builds the tree, then builds a FileScope from three parts:
 * base-folder allow patterns, a locator mapping each base folder into the tree, and an
 * AdmittedPaths set the tests can add single paths to later. authorize is expected to answer with
 * the resolved path when it lies strictly inside an allowed folder or is an admitted path.
 * Otherwise it answers with a "path not allowed" error naming the path as given. The last test
 * drives the real folder lookup through environment variables and a user-dirs file.
 */
#include "shell/acl/file_scope.hpp"
#include "shell/acl/path_resolution.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

namespace corvellan::shell {
namespace {

namespace fs = std::filesystem;

// A private folder tree with the links the cases walk through.
class FileScopeTree : public ::testing::Test {
protected:
    // The tree has data/app as the app folder and data/app-evil as a sibling sharing its name as a
    // text prefix. videos is reached through videos-link, and outside holds the secret. The links
    // are: escape from data/app to outside by a relative target, file-link to the secret,
    // into-videos from outside back into videos, and loop1 and loop2 pointing at each other.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvellan-scope-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer in place, so pattern afterwards names the
        // created folder; a null return means no folder was made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = fs::path(pattern);
        fs::create_directories(root_ / "data/app");
        fs::create_directories(root_ / "data/app-evil");
        fs::create_directories(root_ / "videos");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside/secret") << "secret";
        // A relative link target is read from the link's own folder, data/app, so "../../outside"
        // lands on root_/outside.
        fs::create_directory_symlink("../../outside", root_ / "data/app/escape");
        fs::create_symlink(root_ / "outside/secret", root_ / "data/app/file-link");
        fs::create_directory_symlink(root_ / "videos", root_ / "outside/into-videos");
        fs::create_directory_symlink(root_ / "videos", root_ / "videos-link");
        fs::create_symlink("loop2", root_ / "data/app/loop1");
        fs::create_symlink("loop1", root_ / "data/app/loop2");

        ServiceScope scope;
        // The locator gives $DOWNLOAD no folder, yet from still succeeds: a pattern whose base
        // folder cannot be located does not stop the scope from being built.
        for (const char* path : {"$APPDATA/**", "$APPLOCALDATA/**", "$DOWNLOAD/**", "$VIDEO/**"})
            scope.allow.push_back({{"path", path}});
        // Shared between the fixture and the scope, so
        // AdmittedPathCountsExactlyAndStaysWhereItResolved can admit paths after the scope exists.
        admitted_ = std::make_shared<AdmittedPaths>();
        // Captured by value so the locator holds its own copy of the tree's root rather than
        // reaching back into the fixture.
        const fs::path root = root_;
        auto made = FileScope::from(
            &scope,
            [root](BaseFolder folder) -> std::optional<fs::path> {
                // Both app folders map to data/app; Download, Document and Desktop fall to the
                // default and get no folder.
                switch (folder) {
                case BaseFolder::AppData:
                case BaseFolder::AppLocalData:
                    return root / "data/app";
                // The videos folder is reached through a link, as a home on another disk would be.
                case BaseFolder::Video:
                    return root / "videos-link";
                default:
                    return std::nullopt;
                }
            },
            admitted_);
        ASSERT_TRUE(made.has_value()) << made.error().describe();
        scope_ = std::move(*made);
    }

    // remove_all deletes the links themselves without following them, so the tree is removed
    // without touching anything outside it.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::shared_ptr<AdmittedPaths> admitted_;
    FileScope scope_;
};

struct PathCase {
    // A std::string rather than a const char*, so the last two rows can carry a NUL and the text
    // after it.
    std::string path;
    // Where the path resolves, relative to the tree; empty when it is refused.
    const char* resolves_to;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.path; }

class FileScopePaths : public FileScopeTree, public ::testing::WithParamInterface<PathCase> {};

// Every row is joined to root_, so every path authorize sees is absolute.
TEST_P(FileScopePaths, AdmitsOnlyWhatLiesInsideOnceResolved) {
    auto result = scope_.authorize(root_ / GetParam().path);
    if (*GetParam().resolves_to) {
        ASSERT_TRUE(result.has_value()) << result.error().describe();
        EXPECT_EQ(*result, root_ / GetParam().resolves_to);
    } else {
        ASSERT_FALSE(result.has_value()) << *result;
        // The refusal names the path as it was given, not where it resolved.
        EXPECT_EQ(result.error().outermost(), "path not allowed: " + (root_ / GetParam().path).string());
    }
}

// Traces: "data/app/./job/../x.srt" is admitted as data/app/x.srt even though job does not exist.
// "outside/into-videos/movie.mp4" is admitted because it resolves into videos, whatever folder its
// text starts in. Refusals: data/app-evil only shares text with data/app; escape, file-link and
// missing/../escape each resolve outside; the loop never resolves; and five ".." climb past the
// tree to the filesystem root.
INSTANTIATE_TEST_SUITE_P(
    Table, FileScopePaths,
    ::testing::Values(PathCase{"data/app/job/subtitles.fr.srt", "data/app/job/subtitles.fr.srt"},
                      PathCase{"data/app/./job/../x.srt", "data/app/x.srt"},
                      PathCase{"data/app//x.srt", "data/app/x.srt"}, PathCase{"videos/movie.mp4", "videos/movie.mp4"},
                      PathCase{"videos-link/movie.mp4", "videos/movie.mp4"},
                      PathCase{"outside/into-videos/movie.mp4", "videos/movie.mp4"},
                      // The folder itself is not inside itself.
                      PathCase{"data/app", ""}, PathCase{"data/app/", ""}, PathCase{"data/app/.", ""},
                      PathCase{"data/app/../outside/secret", ""}, PathCase{"data/app/job/../../outside/secret", ""},
                      PathCase{"data/app-evil/x", ""}, PathCase{"data/app/escape/secret", ""},
                      PathCase{"data/app/file-link", ""}, PathCase{"data/app/missing/../escape/secret", ""},
                      PathCase{"data/app/loop1", ""}, PathCase{"outside/secret", ""},
                      PathCase{"data/app/../../../../..", ""},
                      // The system would read these cut at the NUL: the folder above, or a file outside.
                      PathCase{std::string("data/app/..\0/inside.txt", 23), ""},
                      PathCase{std::string("data/app/x.srt\0/../../../outside/secret", 39), ""}));

// authorize refuses a relative path and the empty path, whatever the allowed folders are.
TEST_F(FileScopeTree, RefusesRelativePaths) {
    EXPECT_FALSE(scope_.authorize("data/app/x").has_value());
    EXPECT_FALSE(scope_.authorize("").has_value());
}

// picked lies outside every allowed folder, so admission is its only way in.
TEST_F(FileScopeTree, AdmittedPathCountsExactlyAndStaysWhereItResolved) {
    const fs::path picked = root_ / "outside/picked.srt";
    EXPECT_FALSE(scope_.authorize(picked).has_value());
    // Admission succeeds although the file does not exist yet.
    ASSERT_TRUE(admitted_->admit(picked).has_value());
    EXPECT_EQ(scope_.authorize(picked).value(), picked);
    // A different spelling that resolves to the same place counts, and the answer is the resolved
    // form. A longer name and the parent folder do not count.
    EXPECT_EQ(scope_.authorize(root_ / "outside/./picked.srt").value(), picked);
    EXPECT_FALSE(scope_.authorize(root_ / "outside/picked.srt.bak").has_value());
    EXPECT_FALSE(scope_.authorize(root_ / "outside").has_value());

    // A path picked before it existed no longer counts once it has become a link to elsewhere.
    const fs::path later = root_ / "outside/later.srt";
    ASSERT_TRUE(admitted_->admit(later).has_value());
    // The link is made after admission, so the same path now resolves to outside/secret and is no
    // longer the admitted place.
    fs::create_symlink(root_ / "outside/secret", later);
    EXPECT_FALSE(scope_.authorize(later).has_value());
}

// A path matching both lists is refused, while a path matching only the allow pattern is admitted.
TEST_F(FileScopeTree, DenyListWinsOverTheAllowList) {
    ServiceScope scope;
    scope.allow.push_back({{"path", "$APPDATA/**"}});
    scope.deny.push_back({{"path", "$APPDATA/private/**"}});
    const fs::path root = root_;
    auto denying = FileScope::from(
        &scope, [root](BaseFolder) { return std::optional<fs::path>(root / "data/app"); }, nullptr);
    ASSERT_TRUE(denying.has_value());
    EXPECT_TRUE(denying->authorize(root_ / "data/app/public/x").has_value());
    EXPECT_FALSE(denying->authorize(root_ / "data/app/private/x").has_value());
}

// "/.." stays at the root. The path under a missing folder keeps its missing tail, and its ".."
// cancels "a", leaving b. A relative path yields no value.
TEST(PathResolution, KeepsMissingTailAndResolvesDotDotBackIntoExistingFolders) {
    EXPECT_EQ(resolve_path("/").value(), fs::path("/"));
    EXPECT_EQ(resolve_path("/..").value(), fs::path("/"));
    EXPECT_EQ(resolve_path("/nonexistent-corvellan/a/../b").value(), fs::path("/nonexistent-corvellan/b"));
    EXPECT_FALSE(resolve_path("relative").has_value());
}

// Rows for invalid text set only valid; the other fields keep these defaults and are never read.
struct PatternCase {
    const char* text;
    bool valid;
    BaseFolder base = BaseFolder::AppData;
    const char* below = "";
    bool recursive = false;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.text; }

class AllowListPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(AllowListPattern, ParsesOnlyPlainPatternsUnderAKnownFolder) {
    auto pattern = parse_path_pattern(GetParam().text);
    ASSERT_EQ(pattern.has_value(), GetParam().valid) << GetParam().text;
    if (!pattern) return;
    EXPECT_EQ(pattern->base, GetParam().base);
    EXPECT_EQ(pattern->below, fs::path(GetParam().below));
    EXPECT_EQ(pattern->recursive, GetParam().recursive);
}

INSTANTIATE_TEST_SUITE_P(Table, AllowListPattern,
                         ::testing::Values(PatternCase{"$APPDATA/**", true, BaseFolder::AppData, "", true},
                                           PatternCase{"$APPLOCALDATA/**", true, BaseFolder::AppLocalData, "", true},
                                           PatternCase{"$DOWNLOAD/**", true, BaseFolder::Download, "", true},
                                           PatternCase{"$DOCUMENT/**", true, BaseFolder::Document, "", true},
                                           PatternCase{"$DESKTOP/**", true, BaseFolder::Desktop, "", true},
                                           PatternCase{"$VIDEO/sub/file.txt", true, BaseFolder::Video, "sub/file.txt",
                                                       false},
                                           PatternCase{"$VIDEO", true, BaseFolder::Video, "", false},
                                           PatternCase{"$NOPE/**", false}, PatternCase{"/abs/**", false},
                                           PatternCase{"$VIDEO/../**", false}, PatternCase{"$VIDEO/*.mp4", false},
                                           PatternCase{"$VIDEO/**/x", false}, PatternCase{"$VIDEO//x", false}));

struct UserDirCase {
    const char* name;
    // A string_view, so NulInTheFolder can hold its embedded NUL; its length of 51 covers both of
    // its lines in full.
    std::string_view file;
    const char* expected; // empty for none
};

void PrintTo(const UserDirCase& c, std::ostream* out) { *out << c.name; }

class UserDirsFile : public ::testing::TestWithParam<UserDirCase> {};

// $HOME in a value is replaced by the third argument, "/home/u", and only the XDG_DOWNLOAD_DIR key
// is looked for.
TEST_P(UserDirsFile, GivesTheFolderOrNothing) {
    auto folder = parse_user_dir(GetParam().file, "XDG_DOWNLOAD_DIR", "/home/u");
    if (*GetParam().expected) {
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(*folder, fs::path(GetParam().expected));
    } else {
        EXPECT_FALSE(folder.has_value()) << *folder;
    }
}

// A value must be quoted and must be absolute or start with $HOME followed by a slash, so
// "$HOMEx/y" fails. A value naming the home itself ("$HOME", "$HOME/" or "/home/u") turns the
// folder off, even after an earlier line set it. The last matching line wins, except that a line
// whose folder holds a NUL is skipped, so "$HOME/a" stands. Backslash escapes of a quote and a
// backslash are undone.
INSTANTIATE_TEST_SUITE_P(
    Table, UserDirsFile,
    ::testing::Values(
        UserDirCase{"HomeRelative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        UserDirCase{"Absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"", "/data/dl"},
        UserDirCase{"SpacesAndAccents", "  XDG_DOWNLOAD_DIR = \"$HOME/Télé chargements\"", "/home/u/Télé chargements"},
        UserDirCase{"Escapes", "XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\\\\c\"", "/home/u/a\"b\\c"},
        UserDirCase{"AmongOthers", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\"\n",
                    "/home/u/T"},
        UserDirCase{"LastWins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/u/b"},
        UserDirCase{"TurnedOffWithSlash", "XDG_DOWNLOAD_DIR=\"$HOME/\"", ""},
        UserDirCase{"TurnedOff", "XDG_DOWNLOAD_DIR=\"$HOME\"", ""},
        UserDirCase{"AbsoluteHome", "XDG_DOWNLOAD_DIR=\"/home/u\"", ""},
        UserDirCase{"Commented", "#XDG_DOWNLOAD_DIR=\"$HOME/x\"", ""},
        UserDirCase{"Unquoted", "XDG_DOWNLOAD_DIR=$HOME/x", ""}, UserDirCase{"Relative", "XDG_DOWNLOAD_DIR=\"x\"", ""},
        UserDirCase{"OtherVariable", "XDG_DOWNLOAD_DIR=\"$HOMEx/y\"", ""},
        UserDirCase{"Unterminated", "XDG_DOWNLOAD_DIR=\"$HOME/x", ""},
        UserDirCase{"LongerKey", "XDG_DOWNLOAD_DIRS=\"$HOME/x\"", ""}, UserDirCase{"Missing", "", ""},
        UserDirCase{"TurnedOffLater", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n", ""},
        UserDirCase{"NulInTheFolder",
                    std::string_view("XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"/b\0c\"\n", 51), "/home/u/a"}));

// The real lookup, through the environment and a user-dirs file in a private home.
TEST_F(FileScopeTree, SystemFoldersFollowTheEnvironment) {
    // The home lives inside the temporary tree, so TearDown removes it with the rest.
    const fs::path home = root_ / "home";
    fs::create_directories(home / ".config");
    // Downloads is set through $HOME. Videos is set to the home itself, which turns it off.
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
                                                      "XDG_VIDEOS_DIR=\"$HOME\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);

    // With XDG_CONFIG_HOME unset, the user-dirs file is read from $HOME/.config. XDG_DATA_HOME
    // gives the app folders as share followed by the identifier.
    auto locate = system_base_folders("com.corvellan.app");
    EXPECT_EQ(locate(BaseFolder::AppData), root_ / "share/com.corvellan.app");
    EXPECT_EQ(locate(BaseFolder::AppLocalData), root_ / "share/com.corvellan.app");
    EXPECT_EQ(locate(BaseFolder::Download), home / "Téléchargements");
    // Desktop, absent from the file, falls back to home/Desktop, while Document, also absent, gets
    // no folder.
    EXPECT_EQ(locate(BaseFolder::Desktop), home / "Desktop");
    EXPECT_EQ(locate(BaseFolder::Video), std::nullopt);
    EXPECT_EQ(locate(BaseFolder::Document), std::nullopt);

    ::setenv("XDG_DATA_HOME", "relative", 1);
    // The same locate picks up the change, so the environment is read on each call. A relative
    // XDG_DATA_HOME is passed over for $HOME/.local/share.
    EXPECT_EQ(locate(BaseFolder::AppData), home / ".local/share/com.corvellan.app");
}

} // namespace
} // namespace corvellan::shell
