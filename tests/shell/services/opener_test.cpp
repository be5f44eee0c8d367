#include "program.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace corvellan::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The opener's GIO side against a default handler of the test's own: a desktop file in the test's
// XDG data folder, made the default for https, mailto and folders, whose program writes every
// address it is given into a file.
class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path recorder = home() / "recorder.sh";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record().string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        fs::create_directories(home() / "data/applications");
        std::ofstream(home() / "data/applications/corvellan-test-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;\n";
        fs::create_directories(home() / "config");
        std::ofstream(home() / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=corvellan-test-recorder.desktop\n"
               "x-scheme-handler/mailto=corvellan-test-recorder.desktop\n"
               "inode/directory=corvellan-test-recorder.desktop\n";
    }

    [[nodiscard]] fs::path home() const { return home_.path(); }
    [[nodiscard]] fs::path record() const { return home() / "record"; }

    // Runs the probe with the calls and gives what it wrote once it ended.
    std::string run(const std::vector<std::string>& calls) {
        std::vector<std::string> argv{CORVELLAN_OPENER_PROBE};
        argv.insert(argv.end(), calls.begin(), calls.end());
        Program probe(argv, {
                                {"HOME", home().string()},
                                {"XDG_DATA_HOME", (home() / "data").string()},
                                {"XDG_CONFIG_HOME", (home() / "config").string()},
                                {"XDG_CACHE_HOME", (home() / "cache").string()},
                                // No session bus: the file manager cannot be asked.
                                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                {"DISPLAY", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"XDG_RUNTIME_DIR", std::nullopt},
                            });
        EXPECT_EQ(probe.wait_for_exit(60s), 0) << probe.standard_error();
        return probe.standard_error();
    }

    // The addresses the handler received, once `count` have arrived (the handler runs on its own).
    std::vector<std::string> recorded(std::size_t count) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            lines.clear();
            std::ifstream in(record());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        } while (lines.size() < count && std::chrono::steady_clock::now() < deadline &&
                 (std::this_thread::sleep_for(50ms), true));
        return lines;
    }

    corvellan::testing::ScratchFolder home_;
};

TEST_F(Opener, HandsAllowedAddressesToTheDefaultHandlerAndRefusesOthers) {
    const std::string output =
        run({"open_url", "https://example.org/aide?x=1", "open_url", "mailto:support@example.org", "open_url",
             "ftp://example.org/f", "open_url", "file:///etc/passwd"});
    EXPECT_NE(output.find("answer open_url ok null\nanswer open_url ok null\n"), std::string::npos) << output;
    EXPECT_NE(output.find("answer open_url error address not allowed: ftp://example.org/f\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("answer open_url error address not allowed: file:///etc/passwd\n"), std::string::npos)
        << output;
    auto lines = recorded(2);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"https://example.org/aide?x=1", "mailto:support@example.org"}));
}

TEST_F(Opener, RevealOpensTheFolderWithoutAFileManagerAndRefusesPathsOutsideTheScope) {
    const fs::path job = home() / "data/com.corvellan.app/output/clip_20260101_120000";
    fs::create_directories(job);
    std::ofstream(job / "subtitles.fr.srt") << "1\n";
    const std::string output =
        run({"reveal_item_in_dir", (job / "subtitles.fr.srt").string(), "reveal_item_in_dir", "/etc/passwd"});
    EXPECT_NE(output.find("answer reveal_item_in_dir ok null\n"), std::string::npos) << output;
    EXPECT_NE(output.find("answer reveal_item_in_dir error path not allowed: /etc/passwd\n"), std::string::npos)
        << output;
    // GIO hands a local folder to the handler as its path.
    EXPECT_EQ(recorded(1), std::vector<std::string>{job.string()});
}

} // namespace
} // namespace corvellan::shell::testing
