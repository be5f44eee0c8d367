/*
 * Checks authorize_path_argument, which reads a named text argument from a Call and resolves it
 * against a file scope. The FileTree fixture supplies the scratch tree, at(), admitted_ and
 * scope_. SetUp adds files outside the scope, symlinks in both directions and one dialog-admitted
 * file. A table of cases then gives, for each path, either where it must resolve or a fragment of
 * its refusal text.
 */
#include "file_tree.hpp"
#include "shell/services/path_arguments.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell {
namespace {

namespace stdfs = std::filesystem;

// One table row, named for gtest's output.
struct ScopeCase {
    const char* name;
    // Below the tree unless it starts with "!", which takes the rest as written.
    std::string path;
    // Where it resolves below the tree; empty when it is refused.
    const char* resolves_to;
    // Part of the refusal's text.
    const char* refusal = "";
};

// Lets gtest show a case by its name instead of its raw bytes.
void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.name; }

class ServicePathScope : public testing::FileTree, public ::testing::WithParamInterface<ScopeCase> {
protected:
    void SetUp() override {
        scratch_.write_file("outside/secret", "secret");
        scratch_.write_file("outside/picked.srt");
        // data/link-out points outside, so paths through it must be refused once links are
        // resolved.
        stdfs::create_directory_symlink(at("outside"), at("data/link-out"));
        // outside/link-in points into data, so paths through it resolve inside.
        stdfs::create_directory_symlink(at("data"), at("outside/link-in"));
        // Only picked.srt is admitted; its neighbour picked.srt.bak is not.
        ASSERT_TRUE(admitted_->admit(at("outside/picked.srt")).has_value());
    }
};

TEST_P(ServicePathScope, AdmitsOnlyAbsolutePathsInsideTheScopeOnceResolved) {
    const std::string& given = GetParam().path;
    // "!" alone gives an empty path.
    const std::string text = given.starts_with('!') ? given.substr(1) : at(given).string();
    boost::json::object arguments;
    arguments["path"] = text;
    lib::Call call{"exists", std::move(arguments), {}};

    auto resolved = authorize_path_argument(call, "path", *scope_);
    // An empty resolves_to starts with its terminating NUL, which selects the refusal branch.
    if (*GetParam().resolves_to) {
        ASSERT_TRUE(resolved.has_value()) << resolved.error().outermost();
        EXPECT_EQ(*resolved, at(GetParam().resolves_to));
    } else {
        // The streamed value is only read when the check fails, that is, when a value exists.
        ASSERT_FALSE(resolved.has_value()) << *resolved;
        EXPECT_NE(resolved.error().outermost().find(GetParam().refusal), std::string::npos)
            << resolved.error().outermost();
    }
}

// The allowed folder itself is refused while paths below it resolve. The Nul case passes its
// length, 32, because building the string from the C literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ServicePathScope,
    ::testing::Values(ScopeCase{"Inside", "data/job/subtitles.fr.srt", "data/job/subtitles.fr.srt"},
                      ScopeCase{"InsideTheOtherFolder", "downloads/x.srt", "downloads/x.srt"},
                      ScopeCase{"DotDotStayingInside", "data/job/../x.srt", "data/x.srt"},
                      ScopeCase{"LinkFromOutsideInto", "outside/link-in/x.srt", "data/x.srt"},
                      ScopeCase{"AdmittedByADialog", "outside/picked.srt", "outside/picked.srt"},
                      ScopeCase{"Outside", "outside/secret", "", "path not allowed: "},
                      ScopeCase{"NextToTheAdmittedOne", "outside/picked.srt.bak", "", "path not allowed: "},
                      ScopeCase{"DotDotOut", "data/../outside/secret", "", "path not allowed: "},
                      ScopeCase{"LinkInsideLeadingOut", "data/link-out/secret", "", "path not allowed: "},
                      ScopeCase{"TheAllowedFolderItself", "data", "", "path not allowed: "},
                      ScopeCase{"Relative", "!data/x.srt", "", "path not allowed: data/x.srt is not an absolute path"},
                      ScopeCase{"Empty", "!", "", "not an absolute path"},
                      ScopeCase{"Nul", std::string("data/x.srt\0/../../outside/secret", 32), "",
                                "holds a NUL character"}));

TEST_F(ServicePathScope, RefusalNamesThePathAsGiven) {
    // The path is left unnormalized, so the refusal must quote it exactly as given.
    const std::string path = at("outside/../outside/secret").string();
    boost::json::object arguments;
    arguments["toPath"] = path;
    lib::Call call{"copy_file", std::move(arguments), {}};
    auto refused = authorize_path_argument(call, "toPath", *scope_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().outermost(), "path not allowed: " + path);
}

TEST_F(ServicePathScope, NonTextPathIsAnInvalidArgument) {
    // A number under the key is refused as an invalid argument naming the key and the command.
    lib::Call call{"exists", boost::json::object{{"path", 7}}, {}};
    auto refused = authorize_path_argument(call, "path", *scope_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().outermost().starts_with("invalid args `path` for command `exists`"))
        << refused.error().outermost();
}

} // namespace
} // namespace corvellan::shell
