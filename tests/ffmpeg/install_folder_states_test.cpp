#include "ffmpeg/lookup.hpp"
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"
#include "platform/digest/sha256.hpp"

#include "archive_server.hpp"
#include "call_probe.hpp"
#include "fake_service.hpp"
#include "recording_app_handle.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"
#include "small_device.hpp"
#include "zip_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvellan::ffmpeg {
namespace {

namespace fs = std::filesystem;

// Each command is answered well within this, whatever lies in the way.
constexpr std::chrono::seconds answer_within{10};

// A stand-in for FFmpeg that says who it is, padded past what a small full device could still take.
std::string stand_in_ffmpeg() {
    std::string script = "#!/bin/sh\necho stand-in \"$@\"\nexit 0\n";
    while (script.size() < 48 * 1024) script += "# padding of the stand-in executable\n";
    return script;
}

// Everything under a folder as it lies on disk: names, kinds, permissions, link targets and the
// bytes of regular files. Nothing is opened that could block (pipes) or is not a file.
std::string snapshot(const fs::path& root) {
    std::ostringstream out;
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
        const auto status = it->symlink_status();
        out << it->path().lexically_relative(root).string() << ' ' << static_cast<int>(status.type()) << ' '
            << static_cast<unsigned>(status.permissions());
        if (fs::is_symlink(status)) out << " -> " << fs::read_symlink(it->path()).string();
        if (fs::is_regular_file(status)) {
            std::ifstream in(it->path(), std::ios::binary);
            std::string bytes(fs::file_size(it->path()), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out << " [" << (in ? bytes : "unreadable") << ']';
        }
        out << '\n';
    }
    return out.str();
}

class StateOfTheFolder;

struct StateCase {
    const char* name;
    // Where the state is made: the executable's own path, or its bin folder.
    bool at_bin_folder;
    // Makes the state at `path`; answers why the row cannot apply here, or nothing.
    std::function<std::optional<std::string>(StateOfTheFolder&, const fs::path& path)> make;
    const char* check;
    // What process_video answers once check_ffmpeg has cached (or not) the path.
    std::string process;
    // "null" or the error text; whether the archive was fetched for it.
    std::string install;
    bool downloads;
    std::string uninstall;
    // The removal deleted the file at the executable's path; else it left everything as it was.
    bool removed;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

// check_ffmpeg, process_video, install_ffmpeg and uninstall_ffmpeg through the real dispatch, with
// something odd lying at the per-user executable's path or in place of its bin folder.
class StateOfTheFolder : public ::testing::TestWithParam<StateCase> {
public:
    StateOfTheFolder() {
        env_.set("XDG_CONFIG_HOME", (scratch_.path() / "config").string());
        env_.set("PATH", (scratch_.path() / "tools").string());
        const std::string archive = testing::ZipWriter().add("build/bin/ffmpeg", stand_in_ffmpeg()).finish();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(archive.data());
        environment_.settings.ffmpeg_download_url = server_.url();
        environment_.settings.ffmpeg_archive_digest = *platform::sha256_hex({bytes, archive.size()});
        environment_.settings.service_base_url = service_.base_url();
        server_.serve_archive(archive);
        scratch_.write_file("clip.mp4", "a video that FFmpeg never gets to read");
    }
    ~StateOfTheFolder() override {
        if (listener_ >= 0) ::close(listener_);
    }

    fs::path config() const { return scratch_.path() / "config"; }
    fs::path bin_folder() const { return config() / "Corvellan" / "bin"; }
    fs::path install_path() const { return bin_folder() / ffmpeg_file_name(); }

    lib::Answer call(const char* name, std::string_view arguments = "{}") {
        auto probe = testing::make_call(name, arguments);
        EXPECT_TRUE(lib::invoke_handler(probe.call, environment_));
        return probe.wait(answer_within);
    }
    lib::Answer process() {
        return call("process_video",
                    fmt::format(R"({{"videoPath":"{}","apiKey":"k","generateSrt":true,"generateVtt":false,)"
                                R"("enableBurnIn":false}})",
                                (scratch_.path() / "clip.mp4").string()));
    }

    std::optional<std::string> bind_socket(const fs::path& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.string().size() >= sizeof address.sun_path) return "the socket's path is too long here";
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return std::string("no socket can be bound here: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::string> fill_device(const fs::path& folder) {
        auto mounted = testing::SmallDevice::mount(folder, 64 * 1024);
        if (!mounted) return mounted.error();
        device_.emplace(std::move(*mounted));
        device_->fill("filler");
        return std::nullopt;
    }
    // Takes the state away again, as a user would who found it.
    void clear(const fs::path& path) {
        if (listener_ >= 0) ::close(std::exchange(listener_, -1));
        device_.reset();
        std::error_code ignored;
        // A link has no permissions of its own to change.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignored);
        fs::remove_all(path);
    }

    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
    testing::ArchiveServer server_;
    testing::FakeService service_;
    std::shared_ptr<lib::AppState> state_ = std::make_shared<lib::AppState>();
    lib::CommandEnvironment environment_{.state = state_,
                                         .app =
                                             std::make_shared<testing::RecordingAppHandle>(scratch_.path() / "appdata"),
                                         .tasks = std::make_shared<platform::TaskSet>(),
                                         .stop = {},
                                         .settings = {}};
    int listener_ = -1;
    // Unmounted before the scratch folder goes.
    std::optional<testing::SmallDevice> device_;
};

TEST_P(StateOfTheFolder, IsAnsweredClearlyAndLeftAsItWas) {
    const auto& c = GetParam();
    const auto path = c.at_bin_folder ? bin_folder() : install_path();
    fs::create_directories(path.parent_path());
    if (auto cannot = c.make(*this, path)) GTEST_SKIP() << *cannot;
    const auto before = snapshot(config());

    EXPECT_EQ(call("check_ffmpeg"), lib::Answer(c.check));
    const auto processed = process();
    ASSERT_FALSE(processed);
    EXPECT_EQ(processed.error(), c.process);
    EXPECT_EQ(snapshot(config()), before);

    const auto installed = call("install_ffmpeg");
    EXPECT_EQ(installed ? *installed : installed.error(), c.install);
    EXPECT_EQ(server_.request_count(), c.downloads ? 1U : 0U);
    // Only a successful download changes anything, and never through a link.
    if (!installed || !c.downloads) {
        EXPECT_EQ(snapshot(config()), before);
    }
    EXPECT_FALSE(fs::exists(scratch_.path() / "elsewhere"));
    const auto after_install = snapshot(config());

    const auto removed = call("uninstall_ffmpeg");
    EXPECT_EQ(removed ? *removed : removed.error(), c.uninstall);
    if (c.removed) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(install_path())));
    } else {
        EXPECT_EQ(snapshot(config()), after_install);
    }

    // The program goes on: with the state taken away, FFmpeg installs as usual.
    clear(path);
    EXPECT_EQ(call("install_ffmpeg"), lib::Answer("null"));
    EXPECT_EQ(call("check_ffmpeg"), lib::Answer("true"));
    EXPECT_TRUE(fs::is_regular_file(install_path()));
}

std::string execute_failure(int error) {
    return std::string("Audio extraction failed: Audio extraction failed: Failed to execute FFmpeg: ") +
           std::strerror(error);
}
const std::string not_installed = "FFmpeg not installed";
const std::string not_removed = "FFmpeg uninstall failed: Failed to remove FFmpeg binary";
const std::string no_bin_folder = "FFmpeg install failed: Failed to create bin directory";

INSTANTIATE_TEST_SUITE_P(
    Table, StateOfTheFolder,
    ::testing::Values(
        // A folder counts as present (it may be anyone's): it is taken for the executable, fails
        // when run and is not deleted as a file.
        StateCase{"FolderAtTheExecutable", false,
                  [](auto&, const fs::path& path) {
                      fs::create_directories(path);
                      std::ofstream(path / "keep.txt") << "the user's";
                      return std::optional<std::string>();
                  },
                  "true", execute_failure(EACCES), "null", false, not_removed, false},
        // Nothing opens them: they would block. Not deleted either: a pipe or a socket there is
        // no copy of FFmpeg and may be another program's.
        StateCase{"NamedPipeAtTheExecutable", false,
                  [](auto&, const fs::path& path) {
                      ::mkfifo(path.c_str(), 0644);
                      return std::optional<std::string>();
                  },
                  "true", execute_failure(EACCES), "null", false, not_removed, false},
        StateCase{"SocketAtTheExecutable", false,
                  [](StateOfTheFolder& test, const fs::path& path) { return test.bind_socket(path); }, "true",
                  execute_failure(EACCES), "null", false, not_removed, false},
        // Taken as missing; the installation puts its file in the link's place and never writes
        // through it.
        StateCase{"DanglingLinkAtTheExecutable", false,
                  [](StateOfTheFolder& test, const fs::path& path) {
                      fs::create_symlink(test.scratch_.path() / "elsewhere" / "ffmpeg", path);
                      return std::optional<std::string>();
                  },
                  "false", not_installed, "null", true, "null", true},
        // Nothing reads the executable; running it takes an execute bit, even for root.
        StateCase{"UnreadableFileAtTheExecutable", false,
                  [](auto&, const fs::path& path) {
                      std::ofstream(path) << "#!/bin/sh\nexit 0\n";
                      fs::permissions(path, fs::perms::none);
                      return std::optional<std::string>();
                  },
                  "true", execute_failure(EACCES), "null", false, "null", true},
        StateCase{"EmptyFileAtTheExecutable", false,
                  [](auto&, const fs::path& path) {
                      std::ofstream{path};
                      fs::permissions(path, fs::perms::owner_all);
                      return std::optional<std::string>();
                  },
                  "true", execute_failure(ENOEXEC), "null", false, "null", true},
        StateCase{"FullDeviceUnderTheBinFolder", true,
                  [](StateOfTheFolder& test, const fs::path& path) { return test.fill_device(path); }, "false",
                  not_installed,
                  std::string("FFmpeg install failed: FFmpeg installation failed: ") + std::strerror(ENOSPC), true,
                  "null", false},
        StateCase{"FileInPlaceOfTheBinFolder", true,
                  [](auto&, const fs::path& path) {
                      std::ofstream(path) << "the user's";
                      return std::optional<std::string>();
                  },
                  "false", not_installed, no_bin_folder, false, "null", false},
        StateCase{"NamedPipeInPlaceOfTheBinFolder", true,
                  [](auto&, const fs::path& path) {
                      ::mkfifo(path.c_str(), 0644);
                      return std::optional<std::string>();
                  },
                  "false", not_installed, no_bin_folder, false, "null", false},
        StateCase{"SocketInPlaceOfTheBinFolder", true,
                  [](StateOfTheFolder& test, const fs::path& path) { return test.bind_socket(path); }, "false",
                  not_installed, no_bin_folder, false, "null", false},
        // Never followed: no folder is made where it points.
        StateCase{"DanglingLinkInPlaceOfTheBinFolder", true,
                  [](StateOfTheFolder& test, const fs::path& path) {
                      fs::create_symlink(test.scratch_.path() / "elsewhere", path);
                      return std::optional<std::string>();
                  },
                  "false", not_installed, no_bin_folder, false, "null", false},
        StateCase{"UnreadableBinFolder", true,
                  [](auto&, const fs::path& path) -> std::optional<std::string> {
                      if (::geteuid() == 0) return "running as root, whom permission bits do not stop";
                      fs::create_directories(path);
                      fs::permissions(path, fs::perms::none);
                      return std::nullopt;
                  },
                  "false", not_installed,
                  std::string("FFmpeg install failed: FFmpeg installation failed: ") + std::strerror(EACCES), true,
                  "null", false}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace corvellan::ffmpeg
