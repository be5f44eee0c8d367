#include "private_display.hpp"
#include "program.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace corvellan::shell::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string video_filter = R"({"name":"Video","extensions":["mp4","mov","mkv","avi"]})";

// The dialog probe (a real GTK window with the dialog service's GTK dialogs) on a private X
// server, its dialogs answered with xdotool as a user at the keyboard would.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty());
        fs::create_directories(home() / "videos");
        std::ofstream(home() / "videos/clip.MP4") << "not really a video";
    }

    [[nodiscard]] fs::path home() const { return home_.path(); }

    Program& start(std::vector<std::string> steps) {
        steps.insert(steps.begin(), CORVELLAN_DIALOG_PROBE);
        probe_.emplace(std::move(steps), std::map<std::string, std::optional<std::string>>{
                                             {"DISPLAY", display_.name()},
                                             {"WAYLAND_DISPLAY", std::nullopt},
                                             {"GDK_BACKEND", "x11"},
                                             {"HOME", home().string()},
                                             {"XDG_DATA_HOME", (home() / "data").string()},
                                             {"XDG_CONFIG_HOME", (home() / "config").string()},
                                             {"XDG_CACHE_HOME", (home() / "cache").string()},
                                             {"XDG_RUNTIME_DIR", std::nullopt},
                                             {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                             {"NO_AT_BRIDGE", "1"},
                                             {"LANG", "C"},
                                             {"LANGUAGE", std::nullopt},
                                             {"LC_ALL", "C"},
                                         });
        return *probe_;
    }

    // Waits for a dialog titled `title` that was not focused before to be shown, and gives it the
    // keyboard. A dialog just answered may still be on the screen a moment, under the same title as
    // the next one: keys sent to it would be lost.
    void focus_dialog(const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string id;
        while (id.empty() && std::chrono::steady_clock::now() < deadline) {
            std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).value_or(""));
            for (std::string line; std::getline(ids, line);)
                if (!line.empty() && !focused_.contains(line)) id = line;
            if (id.empty()) std::this_thread::sleep_for(100ms);
        }
        ASSERT_FALSE(id.empty()) << "no new dialog titled " << title << "\n" << probe_->standard_error();
        focused_.insert(id);
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
        // The dialog takes keys only once GTK has seen the focus arrive.
        std::this_thread::sleep_for(300ms);
    }

    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> argv{"key", "--clearmodifiers", "--delay", "50"};
        argv.insert(argv.end(), names.begin(), names.end());
        ASSERT_TRUE(xdotool(argv));
    }

    void type(const std::string& text) { ASSERT_TRUE(xdotool({"type", "--delay", "20", text})); }

    // Types a path into the chooser's location field and accepts it, until the probe writes
    // `answer`. The field appears a moment after its key, and keys typed before it has the focus
    // go to the file list's search instead, so a busy machine may need a second go.
    void pick_by_location(const std::string& path, const std::string& answer) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            keys({"ctrl+l"});
            std::this_thread::sleep_for(500ms);
            keys({"ctrl+a"});
            type(path);
            keys({"Return"});
            if (probe_->wait_for_line(answer, 10s)) return;
        }
        ADD_FAILURE() << "expected: " << answer << "\n" << probe_->standard_error();
    }

    std::optional<std::string> xdotool(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), "xdotool");
        return capture_output(argv, {{"DISPLAY", display_.name()}});
    }

    // The next answer of that text: an earlier one of the same text does not count.
    void expect_line(const std::string& line) {
        const std::size_t occurrence = ++expected_[line];
        EXPECT_TRUE(probe_->wait_for_line(line, occurrence, 30s))
            << "expected: " << line << " (" << occurrence << ")\n"
            << probe_->standard_error();
    }

    PrivateDisplay display_{1280, 1024};
    corvellan::testing::ScratchFolder home_;
    std::optional<Program> probe_;
    std::set<std::string> focused_;
    std::map<std::string, std::size_t> expected_;
};

TEST_F(Dialogs, OpenAnswersTheTypedPathAdmitsItAndFiltersInAnyLetterCase) {
    const std::string clip = (home() / "videos/clip.MP4").string();
    start({"open", R"({"options":{"multiple":false,"title":"Choisir","filters":[)" + video_filter + "]}}",
           "is-admitted", clip, "gtk-filter", "clip.MP4", "gtk-filter", "notes.txt"});
    focus_dialog("Choisir");
    pick_by_location(clip, "answer open ok \"" + clip + "\"");
    expect_line("admitted " + clip + " yes");
    expect_line("filter Video clip.MP4 yes");
    expect_line("filter Video notes.txt no");
}

TEST_F(Dialogs, OpenWithMultipleAnswersAList) {
    const std::string clip = (home() / "videos/clip.MP4").string();
    start({"open", R"({"options":{"multiple":true,"title":"Choisir"}})"});
    focus_dialog("Choisir");
    pick_by_location(clip, "answer open ok [\"" + clip + "\"]");
}

TEST_F(Dialogs, EscapeCancelsWithNullAndAdmitsNothing) {
    const std::string clip = (home() / "videos/clip.MP4").string();
    start({"open", R"({"options":{"title":"Choisir"}})", "is-admitted", clip, "save",
           R"({"options":{"title":"Enregistrer","defaultPath":"subtitles.fr.srt"}})"});
    focus_dialog("Choisir");
    keys({"Escape"});
    expect_line("answer open ok null");
    expect_line("admitted " + clip + " no");
    focus_dialog("Enregistrer");
    keys({"Escape"});
    expect_line("answer save ok null");
}

TEST_F(Dialogs, SaveAnswersAndAdmitsADestinationThatDoesNotExistYet) {
    const std::string destination = (home() / "picked/subtitles.fr.srt").string();
    fs::create_directories(home() / "picked");
    start(
        {"save",
         R"({"options":{"title":"Enregistrer","defaultPath":"subtitles.fr.srt","filters":[{"name":"All Files","extensions":["*"]}]}})",
         "is-admitted", destination});
    focus_dialog("Enregistrer");
    keys({"ctrl+a"});
    type(destination);
    keys({"Return"});
    expect_line("answer save ok \"" + destination + "\"");
    expect_line("admitted " + destination + " yes");
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(Dialogs, ConfirmAnswersTrueForOkAndFalseForCancelOrEscape) {
    start({"confirm", R"({"message":"Supprimer FFmpeg ?","title":"Confirmer"})", "confirm",
           R"({"message":"Supprimer FFmpeg ?","title":"Confirmer"})", "confirm",
           R"({"message":"Supprimer FFmpeg ?","title":"Confirmer"})", "ask",
           R"({"message":"Oui ?","title":"Question"})"});
    focus_dialog("Confirmer");
    keys({"alt+o"});
    expect_line("answer confirm ok true");
    focus_dialog("Confirmer");
    keys({"alt+c"});
    expect_line("answer confirm ok false");
    focus_dialog("Confirmer");
    keys({"Escape"});
    expect_line("answer confirm ok false");
    focus_dialog("Question");
    keys({"alt+y"});
    expect_line("answer ask ok true");
}

TEST_F(Dialogs, MessageAnswersOnlyOnceClosed) {
    auto& probe = start({"message", R"({"message":"Terminé","title":"Information","kind":"warning"})"});
    focus_dialog("Information");
    EXPECT_FALSE(probe.wait_for_line("answer message", 500ms));
    keys({"Return"});
    expect_line("answer message ok null");
    expect_line("done");
}

} // namespace
} // namespace corvellan::shell::testing
