#include "shell/services/opener/opener_calls.hpp"

#include "call_probe.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace corvellan::shell::opener {
namespace {

using corvellan::testing::make_call;
namespace fs = std::filesystem;

// Takes every request and records it.
class RecordingLauncher final : public Launcher {
public:
    // Holds a reference to the fixture's record_, which is declared before calls_ and so outlives
    // the launcher that calls_ owns.
    explicit RecordingLauncher(std::vector<std::string>& record) : record_(record) {}
    // Always reports success, so any error answer comes from OpenerCalls itself.
    void open_address(const std::string& url, Done done) override {
        record_.push_back("open " + url);
        done({});
    }
    void reveal(const fs::path& path, Done done) override {
        record_.push_back("reveal " + path.string());
        done({});
    }

private:
    std::vector<std::string>& record_;
};

class OpenerCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto grant = built_in_grant();
        ASSERT_TRUE(grant) << grant.error().describe();
        auto addresses = UrlScope::from(grant->scope("opener"));
        ASSERT_TRUE(addresses) << addresses.error().describe();

        // clip.mp4 lies inside the $VIDEO scope; picked.srt lies outside it until admitted.
        fs::create_directories(folder_.path() / "videos");
        std::ofstream(folder_.path() / "videos/clip.mp4") << "x";
        fs::create_directories(folder_.path() / "outside");
        std::ofstream(folder_.path() / "outside/picked.srt") << "x";
        ServiceScope files_scope;
        files_scope.allow.push_back({{"path", "$VIDEO/**"}});
        admitted_ = std::make_shared<AdmittedPaths>();
        auto files = FileScope::from(
            &files_scope,
            [videos = folder_.path() / "videos"](BaseFolder base) -> std::optional<fs::path> {
                // Only the Video base resolves, to the scratch videos folder; any other base has
                // no folder.
                if (base == BaseFolder::Video) return videos;
                return std::nullopt;
            },
            admitted_);
        ASSERT_TRUE(files) << files.error().describe();

        // calls_ is optional so it can be built here, once both scopes have resolved.
        calls_.emplace(std::move(*addresses), std::make_shared<const FileScope>(std::move(*files)),
                       std::make_unique<RecordingLauncher>(record_),
                       [](std::move_only_function<void()> task) { task(); });
    }

    lib::Answer invoke(std::string_view command, const std::string& arguments) {
        // The probe carries the responder; wait gives back whatever answer the call sent.
        auto probe = make_call(std::string(command), arguments);
        calls_->invoke(command, std::move(probe.call));
        return probe.wait();
    }

    corvellan::testing::ScratchFolder folder_;
    std::shared_ptr<AdmittedPaths> admitted_;
    std::vector<std::string> record_;
    std::optional<OpenerCalls> calls_;
};

TEST_F(OpenerCallsTest, OpensOnlyAddressesOfTheFourSchemes) {
    for (const char* url :
         {"https://example.org/a?b=c", "http://example.org", "mailto:someone@example.org", "tel:+33123456789"}) {
        EXPECT_EQ(invoke("open_url", R"({"url":")" + std::string(url) + R"("})"), lib::Answer("null")) << url;
    }
    // Refused: other schemes, a bare host, an empty address and one with a leading space, which is
    // not trimmed.
    for (const char* url : {"ftp://example.org/file", "file:///etc/passwd", "javascript:alert(1)", "example.org", "",
                            " https://example.org"}) {
        EXPECT_EQ(invoke("open_url", R"({"url":")" + std::string(url) + R"("})"),
                  lib::Answer(std::unexpected(address_not_allowed_text(url))))
            << url;
    }
    // Only the four allowed addresses reached the launcher, in call order.
    EXPECT_EQ(record_, (std::vector<std::string>{"open https://example.org/a?b=c", "open http://example.org",
                                                 "open mailto:someone@example.org", "open tel:+33123456789"}));

    // A missing key is refused before any scheme check.
    EXPECT_EQ(invoke("open_url", "{}"),
              lib::Answer(std::unexpected(
                  "invalid args `url` for command `open_url`: command open_url missing required key url")));
}

// The desktop takes the address as a C string and would open it cut at the NUL, an address the
// allow list never saw.
TEST_F(OpenerCallsTest, AnAddressWithANulIsRefusedBeforeTheDesktopSeesIt) {
    EXPECT_EQ(
        invoke("open_url", R"({"url":"https://example.org/before-nul\u0000--after"})"),
        lib::Answer(std::unexpected("invalid args `url` for command `open_url`: the address holds a NUL character")));
    // The streamed front() is only evaluated when the check fails, that is, when record_ is not
    // empty.
    EXPECT_TRUE(record_.empty()) << record_.front();
}

TEST_F(OpenerCallsTest, NavigationHandoffGoesThroughTheSameTest) {
    // This path gives no answer, so a refused address is just dropped; the record shows only the
    // allowed one.
    calls_->open_without_answer("https://example.org/help");
    calls_->open_without_answer("file:///etc/passwd");
    EXPECT_EQ(record_, std::vector<std::string>{"open https://example.org/help"});
}

TEST_F(OpenerCallsTest, RevealsOnlyPathsInsideTheFileScope) {
    // The path is resolved first: the launcher gets it without the ".." step.
    const auto inside = folder_.path() / "videos/../videos/clip.mp4";
    EXPECT_EQ(invoke("reveal_item_in_dir", R"({"path":")" + inside.string() + R"("})"), lib::Answer("null"));

    const auto outside = folder_.path() / "outside/picked.srt";
    const std::string outside_args = R"({"path":")" + outside.string() + R"("})";
    EXPECT_EQ(invoke("reveal_item_in_dir", outside_args),
              lib::Answer(std::unexpected("path not allowed: " + outside.string())));
    // A relative path has its own refusal text.
    EXPECT_EQ(invoke("reveal_item_in_dir", R"({"path":"videos/clip.mp4"})"),
              lib::Answer(std::unexpected("path not allowed: videos/clip.mp4 is not an absolute path")));

    // A path that a dialog admitted counts too.
    ASSERT_TRUE(admitted_->admit(outside));
    // The same outside path now passes, after admit succeeded.
    EXPECT_EQ(invoke("reveal_item_in_dir", outside_args), lib::Answer("null"));

    EXPECT_EQ(record_, (std::vector<std::string>{"reveal " + (folder_.path() / "videos/clip.mp4").string(),
                                                 "reveal " + outside.string()}));
}

TEST_F(OpenerCallsTest, AnOperationItDoesNotHaveIsNotFound) {
    // An unknown operation is reported under the plugin:opener prefix.
    EXPECT_EQ(invoke("open_path", R"({"path":"/tmp"})"),
              lib::Answer(std::unexpected("Command plugin:opener|open_path not found")));
}

} // namespace
} // namespace corvellan::shell::opener
