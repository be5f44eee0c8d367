/*
 * Tests for the install_ffmpeg command, driven through the real handler dispatch against a local
 * ArchiveServer that serves Zip archives built in memory or by the 7z tool. The InstallFfmpeg
 * fixture points the per-user config folder and PATH into a scratch folder, so every expected path
 * is known in advance. It also gathers three kinds of evidence: the Answer, the cached path in
 * AppState, and the events recorded by the app handle. LogRecorder collects the ffmpeg log lines
 * so that progress text and its order can be compared exactly. The cases cover compression
 * methods, the rule for choosing an entry, digest checks, download and folder failures, concurrent
 * calls, stalls, and shutdown while a download is running.
 */
#include "config/build_settings.hpp"
#include "ffmpeg/install.hpp"
#include "ffmpeg/lookup.hpp"
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/log/log.hpp"
#include "platform/os/paths.hpp"

#include "archive_server.hpp"
#include "call_probe.hpp"
#include "recording_app_handle.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"
#include "thread_names.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace corvellan::ffmpeg {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveServer;
using testing::ZipWriter;

constexpr const char* failed = "FFmpeg install failed: ";
// Read once at static initialisation, before any fixture replaces PATH, so the 7z call can still
// find tools after PATH points at the empty scratch tools folder.
const std::string tools_search_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";

// The span views the string's own buffer, so the string must stay alive while the span is in use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A stand-in for FFmpeg: a script that prints its marker and arguments, padded so that every
// method has something to compress.
std::string fake_ffmpeg(std::string_view marker) {
    // Running the script with -version prints the marker followed by the arguments, which lets
    // expect_installed tell which entry was extracted.
    std::string script = "#!/bin/sh\necho \"" + std::string(marker) + " $*\"\nexit 0\n";
    // 400 comment lines whose numbers vary as i*31%97, so each method has repeated text to
    // compress and the script stays runnable.
    for (int i = 0; i < 400; ++i) script += "# build " + std::to_string(i * 31 % 97) + " of the stand-in executable\n";
    return script;
}

std::string random_bytes(std::size_t count) {
    // The fixed seed gives identical bytes on every run; random bytes do not compress, so they set
    // the archive's size almost one to one.
    std::mt19937 engine(99);
    std::string out(count, '\0');
    for (auto& c : out) c = static_cast<char>(engine() & 0xFF);
    return out;
}

// Runs a program and answers its standard output.
std::string run_output(const fs::path& program, const std::string& arguments) {
    std::string output;
    // The program path is single-quoted so scratch paths with spaces still run, and stderr is
    // merged so failure text appears in the compared output.
    FILE* pipe = ::popen(("'" + program.string() + "' " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "(cannot start)";
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    // A non-zero status is appended to the text, so a failed run can never equal the expected
    // marker line.
    if (status != 0) output += "(exit " + std::to_string(status) + ")";
    return output;
}

// Collects only messages logged for the ffmpeg target while it is alive; the install runs on other
// threads, so every access goes through the mutex.
class LogRecorder {
public:
    LogRecorder() {
        log::set_capture_for_tests([this](log::Level, std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex_);
            if (target == log::target::ffmpeg) lines_.emplace_back(message);
        });
    }
    // Clears the capture so the callback, which holds this, is never called after the recorder is
    // gone.
    ~LogRecorder() { log::set_capture_for_tests({}); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Returns a copy taken under the lock, so callers can read it while logging goes on.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Filters a snapshot from lines(), so it holds the lock only while copying.
    std::vector<std::string> lines_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (auto& line : lines()) {
            if (line.starts_with(prefix)) out.push_back(line);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// install_ffmpeg through the real dispatch, against an archive served on 127.0.0.1, with the
// per-user folder and the search path inside a scratch folder.
class InstallFfmpeg : public ::testing::Test {
protected:
    // With XDG_CONFIG_HOME under scratch, the bin folder resolves to scratch/config/Corvellan/bin.
    // PATH names a tools folder that stays empty unless a test writes into it. The digest starts
    // empty until serve() sets one.
    InstallFfmpeg() {
        env_.set("XDG_CONFIG_HOME", (scratch_.path() / "config").string());
        env_.set("PATH", (scratch_.path() / "tools").string());
        set_settings(server_.url(), "");
    }

    void set_settings(std::string url, std::string digest) {
        environment_.settings.ffmpeg_download_url = std::move(url);
        environment_.settings.ffmpeg_archive_digest = std::move(digest);
    }
    // Serves the archive under a digest setting that matches it.
    void serve(std::string archive, ArchiveServer::Reply reply = {}) {
        // The digest is computed from the exact bytes being served, so only corruption in transit
        // or a later setting change can break the check.
        set_settings(server_.url(), *platform::sha256_hex(bytes_of(archive)));
        reply.body = std::move(archive);
        server_.serve(std::move(reply));
    }

    // invoke_handler only dispatches the command; probe.wait() blocks until the handler answers.
    lib::Answer install() {
        auto probe = testing::make_call("install_ffmpeg");
        EXPECT_TRUE(lib::invoke_handler(probe.call, environment_));
        return probe.wait();
    }
    // Reads the path that the command caches in the shared AppState, under that state's lock.
    std::optional<fs::path> cached() { return *environment_.state->ffmpeg_path.lock(); }
    std::vector<testing::RecordingAppHandle::Event> events() const { return app_->events(); }

    // Mirrors the layout set in the constructor: XDG_CONFIG_HOME/Corvellan/bin.
    fs::path bin_folder() const { return scratch_.path() / "config" / "Corvellan" / "bin"; }
    fs::path install_path() const { return bin_folder() / ffmpeg_file_name(); }
    std::vector<fs::path> bin_contents() const {
        std::vector<fs::path> out;
        for (const auto& item : fs::directory_iterator(bin_folder())) out.push_back(item.path().filename());
        return out;
    }

    // The command failed and left no trace but the bin folder.
    void expect_failure(const lib::Answer& answer, const std::string& message) {
        // A failed command must cache no path, send no event and leave no executable. The bin
        // folder may exist, but it must be empty, so no partial or temporary file survives.
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), failed + message);
        EXPECT_EQ(cached(), std::nullopt);
        EXPECT_TRUE(events().empty());
        EXPECT_FALSE(platform::path_exists(install_path()));
        if (fs::exists(bin_folder())) {
            EXPECT_EQ(bin_contents(), std::vector<fs::path>{});
        }
    }
    void expect_installed(const lib::Answer& answer, std::string_view marker) {
        // Success answers the JSON text null, caches the installed path, sends exactly one
        // ffmpeg-installed event, and leaves only the executable in the bin folder.
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, "null");
        EXPECT_EQ(cached(), install_path());
        ASSERT_EQ(events().size(), 1U);
        EXPECT_EQ(events()[0].name, "ffmpeg-installed");
        EXPECT_EQ(events()[0].payload_json, "null");
        EXPECT_EQ(bin_contents(), std::vector<fs::path>{ffmpeg_file_name()});
        // Running the installed file proves it is executable and that the marker came from the
        // chosen entry.
        EXPECT_EQ(run_output(install_path(), "-version"), std::string(marker) + " -version\n");
    }

    // Members are destroyed in reverse order, so the scratch folder outlives the server, the log
    // recorder and the command environment that use paths inside it.
    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
    ArchiveServer server_;
    LogRecorder log_;
    std::shared_ptr<testing::RecordingAppHandle> app_ = std::make_shared<testing::RecordingAppHandle>();
    lib::CommandEnvironment environment_{std::make_shared<lib::AppState>(), app_,
                                         std::make_shared<platform::TaskSet>()};
};

// An archive laid out like a release build, its executable written by `method`.
std::string release_archive(ZipWriter::Method method, std::string_view marker) {
    // The folder entry is stored whatever the method is. ffprobe and ffplay sit on either side of
    // ffmpeg under the same bin folder, so the installer must pick by exact file name.
    return ZipWriter()
        .add("ffmpeg-7.1-essentials_build/", "", ZipWriter::Method::Stored)
        .add("ffmpeg-7.1-essentials_build/README.txt", "Read me first.\n", method)
        .add("ffmpeg-7.1-essentials_build/bin/ffprobe", fake_ffmpeg("probe"), method)
        .add("ffmpeg-7.1-essentials_build/bin/ffmpeg", fake_ffmpeg(marker), method)
        .add("ffmpeg-7.1-essentials_build/bin/ffplay", fake_ffmpeg("play"), method)
        .finish();
}

struct MethodCase {
    const char* label;
    // The factory receives the scratch folder because the 7z variants write a file tree there
    // before packing it.
    std::function<std::string(const testing::ScratchFolder&)> make;
};

// Builds a release tree under scratch/release, with a doc/ffmpeg.html that must not be chosen,
// then packs it with the system 7z using the named -mm method and returns the archive bytes.
std::string seven_zip_release(const testing::ScratchFolder& scratch, const char* method) {
    const auto root = scratch.path() / "release";
    scratch.write_file("release/ffmpeg-7.1-essentials_build/bin/ffmpeg", fake_ffmpeg("the real one"));
    scratch.write_file("release/ffmpeg-7.1-essentials_build/bin/ffprobe", fake_ffmpeg("probe"));
    scratch.write_file("release/ffmpeg-7.1-essentials_build/doc/ffmpeg.html", "<html>manual</html>");
    const auto archive = scratch.path() / "release.zip";
    // The test's search path holds no tools; 7z is found on the one the test program started with.
    const std::string command = "cd '" + root.string() + "' && PATH='" + tools_search_path +
                                "' 7z a -tzip -mm=" + method + " '" + archive.string() +
                                "' ffmpeg-7.1-essentials_build >/dev/null 2>&1";
    // If 7z is missing or fails, the case is recorded as failed and an empty string is served, so
    // the install then fails as well.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return {};
    }
    std::ifstream in(archive, std::ios::binary);
    std::string out(fs::file_size(archive), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

// Lets gtest print a parameter by its label instead of its raw bytes.
void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.label; }

class EveryMethod : public InstallFfmpeg, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(EveryMethod, InstallsARunnableExecutable) {
    // serve() computes the matching digest, so only extraction of the given method is under test.
    serve(GetParam().make(scratch_));
    expect_installed(install(), "the real one");
    const auto mode = fs::status(install_path()).permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
    // The whole log must match in order. The archive here is small, so its size prints as 0.0 MB
    // and no per-5 MB progress line appears.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "📥 Downloading FFmpeg for Linux (~80 MB)...",
                                "⏳ This may take 1-2 minutes depending on your connection...",
                                "📦 Download size: 0.0 MB",
                                "✅ Download complete! Verifying integrity...",
                                "✅ Extracting FFmpeg...",
                                "✅ FFmpeg installed successfully",
                            }));
    EXPECT_EQ(server_.request_count(), 1U);

    // The copy is there now: a second call answers from it without a download.
    const auto second = install();
    // The second call finds the installed copy, answers null without a request, and still sends
    // its own ffmpeg-installed event, which makes two.
    EXPECT_EQ(second, lib::Answer("null"));
    EXPECT_EQ(server_.request_count(), 1U);
    EXPECT_EQ(events().size(), 2U);
}

// Six archives come from ZipWriter and five from 7z, Deflate64 among them; the label becomes the
// test name.
INSTANTIATE_TEST_SUITE_P(
    Install, EveryMethod,
    ::testing::Values(
        MethodCase{"stored", [](auto&) { return release_archive(ZipWriter::Method::Stored, "the real one"); }},
        MethodCase{"deflate", [](auto&) { return release_archive(ZipWriter::Method::Deflate, "the real one"); }},
        MethodCase{"bzip2", [](auto&) { return release_archive(ZipWriter::Method::Bzip2, "the real one"); }},
        MethodCase{"lzma", [](auto&) { return release_archive(ZipWriter::Method::Lzma, "the real one"); }},
        MethodCase{"zstd", [](auto&) { return release_archive(ZipWriter::Method::Zstd, "the real one"); }},
        MethodCase{"xz", [](auto&) { return release_archive(ZipWriter::Method::Xz, "the real one"); }},
        MethodCase{"deflate64_by_7z", [](auto& scratch) { return seven_zip_release(scratch, "Deflate64"); }},
        MethodCase{"deflate_by_7z", [](auto& scratch) { return seven_zip_release(scratch, "Deflate"); }},
        MethodCase{"bzip2_by_7z", [](auto& scratch) { return seven_zip_release(scratch, "BZip2"); }},
        MethodCase{"lzma_by_7z", [](auto& scratch) { return seven_zip_release(scratch, "LZMA"); }},
        MethodCase{"xz_by_7z", [](auto& scratch) { return seven_zip_release(scratch, "XZ"); }}),
    [](const auto& test) { return std::string(test.param.label); });

struct EntryCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries; // name, marker
    // When no marker is given, the case expects the not-found failure.
    std::optional<std::string> installed_marker;              // none: not found
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.label; }

class EntryRule : public InstallFfmpeg, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryRule, PicksTheFirstMatchingEntry) {
    ZipWriter writer;
    // Entries are added with ZipWriter's default method, in the listed order, which the
    // first-match rule depends on.
    for (const auto& [name, marker] : GetParam().entries) writer.add(name, fake_ffmpeg(marker));
    serve(writer.finish());
    const auto answer = install();
    if (GetParam().installed_marker) {
        expect_installed(answer, *GetParam().installed_marker);
    } else {
        expect_failure(answer, "FFmpeg installation failed: FFmpeg executable not found in archive");
        // The bin folder exists even on a not-found failure, so it is created before the archive
        // is searched.
        EXPECT_TRUE(fs::is_directory(bin_folder()));
    }
}

// Name matching ignores case, including in non-ASCII folders. Any path with doc in a folder name,
// in any case and even inside a longer name such as DOCUMENTED, is skipped. The first remaining
// match wins. ffprobe, ffplay and a folder entry named bin/ffmpeg/ never count.
INSTANTIATE_TEST_SUITE_P(
    Install, EntryRule,
    ::testing::Values(
        EntryCase{"upper_case_name", {{"build/bin/FFMPEG", "upper"}}, "upper"},
        EntryCase{"doc_in_any_case_is_skipped",
                  {{"build/doc/ffmpeg", "doc"},
                   {"Docs/ffmpeg", "Docs"},
                   {"build/bin/DOCUMENTED/ffmpeg", "DOC"},
                   {"build/bin/ffmpeg", "bin"}},
                  "bin"},
        EntryCase{"two_matches_first_wins", {{"a/bin/ffmpeg", "first"}, {"b/bin/ffmpeg", "second"}}, "first"},
        EntryCase{"non_ascii_folders", {{"Vidéo/ÜBER/bin/FFMPEG", "unicode"}}, "unicode"},
        EntryCase{"probe_and_play_are_never_unpacked",
                  {{"bin/ffprobe", "probe"}, {"bin/ffplay", "play"}, {"bin/ffmpeg/", "a folder"}},
                  std::nullopt},
        EntryCase{"no_executable_at_all", {{"README.txt", "readme"}, {"LICENSE", "license"}}, std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(InstallFfmpeg, ABrokenEntryLeavesNoExecutableBehind) {
    ZipWriter::Entry executable;
    executable.name = "bin/ffmpeg";
    // 200000 random bytes make the entry large, so the check happens after much of it has been
    // written out.
    executable.content = fake_ffmpeg("corrupt") + random_bytes(200'000);
    // The written CRC-32 is a fixed value that the test expects not to match the content, so
    // extraction must fail on this entry.
    executable.crc32 = 0x12345678;
    serve(ZipWriter().add(executable).finish());
    // expect_failure also checks that the bin folder is empty, so the partly written file was
    // removed.
    expect_failure(install(), "FFmpeg installation failed: invalid Zip archive: CRC-32 mismatch in \"bin/ffmpeg\"");
}

TEST_F(InstallFfmpeg, AnEncryptedEntryAheadOfTheExecutableEndsTheInstallation) {
    ZipWriter::Entry locked;
    locked.name = "licence.txt";
    locked.content = "secret";
    // Sets flag 0x0001, which the expected answer reports as encryption. The error stops the whole
    // install even though a valid bin/ffmpeg follows.
    locked.extra_flags = 0x0001;
    serve(ZipWriter().add(locked).add("bin/ffmpeg", fake_ffmpeg("never")).finish());
    expect_failure(install(), "FFmpeg installation failed: unsupported Zip archive: \"licence.txt\" is encrypted and "
                              "no password is available");
}

TEST_F(InstallFfmpeg, DownloadAndArchiveFailuresAnswerTheirTexts) {
    const std::string archive = release_archive(ZipWriter::Method::Deflate, "the real one");
    const std::string digest = *platform::sha256_hex(bytes_of(archive));
    struct Case {
        const char* label;
        ArchiveServer::Reply reply;
        std::string digest;
        std::string message;
    };
    // Cutting the connection halfway must fail whether or not a Content-Length was announced.
    ArchiveServer::Reply cut;
    cut.body = archive;
    cut.cut_after = archive.size() / 2;
    ArchiveServer::Reply cut_without_length = cut;
    cut_without_length.announce_length = false;
    // A 404 page does not fail on its status; it reaches the digest check and fails there, because
    // the page's hash does not match the archive's.
    ArchiveServer::Reply not_found;
    not_found.status = 404;
    not_found.content_type = "text/html";
    not_found.body = "<html><body><h1>404 Not Found</h1></body></html>";
    ArchiveServer::Reply whole;
    whole.body = archive;
    ArchiveServer::Reply not_a_zip;
    not_a_zip.body = "this is not an archive";
    // An empty digest setting also counts as a mismatch, so a download is never accepted without a
    // digest. A not-a-zip body with a matching digest passes the check and fails only in
    // extraction.
    const std::vector<Case> cases{
        {"cut off", cut, digest, "FFmpeg installation failed: Download failed: request or response body error"},
        {"cut off, no length", cut_without_length, digest,
         "FFmpeg installation failed: Download failed: request or response body error"},
        {"error page", not_found, digest, "FFmpeg checksum mismatch - possible tampering"},
        {"other digest", whole, std::string(64, '0'), "FFmpeg checksum mismatch - possible tampering"},
        {"no digest set", whole, "", "FFmpeg checksum mismatch - possible tampering"},
        {"not a zip", not_a_zip, *platform::sha256_hex(bytes_of(not_a_zip.body)),
         "FFmpeg installation failed: ZIP extraction failed: invalid Zip archive: could not find the end of the "
         "central directory"},
    };
    // All cases share one fixture; each failure must leave nothing behind, or the next case's
    // expect_failure would see it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server_.serve(c.reply);
        set_settings(server_.url(), c.digest);
        expect_failure(install(), c.message);
    }
}

TEST_F(InstallFfmpeg, AnUpperCaseDigestSettingMatches) {
    const std::string archive = release_archive(ZipWriter::Method::Deflate, "the real one");
    std::string digest = *platform::sha256_hex(bytes_of(archive));
    // Upper-casing the hex digest still installs, so the digest comparison ignores case.
    for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // serve_archive does not set a digest, so the upper-case one set next is the only digest in
    // use.
    server_.serve_archive(archive);
    set_settings(server_.url(), digest);
    expect_installed(install(), "the real one");
}

TEST_F(InstallFfmpeg, AnUnreachableServerIsARequestFailure) {
    std::string url;
    {
        // The server is destroyed at the end of this scope, so its URL points at a port with
        // nothing listening.
        ArchiveServer gone;
        url = gone.url();
    }
    // The digest is never reached because the request fails first. Note that the expected text
    // lacks the installation-failed prefix that the download-body errors carry.
    set_settings(url, std::string(64, 'a'));
    expect_failure(install(), "API request failed: error sending request for url (" + url + ")");
}

TEST_F(InstallFfmpeg, ProgressWithoutAnAnnouncedLengthShows255Percent) {
    ArchiveServer::Reply reply;
    reply.announce_length = false;
    // About 6 MiB, stored, with no length announced: the size line reads 0.0 MB and a single
    // progress line appears at 5.0 MB. With a total of 0, the test expects the percentage to show
    // as 255%.
    serve(ZipWriter()
              .add("bin/ffmpeg", fake_ffmpeg("big") + random_bytes(6 * 1'048'576), ZipWriter::Method::Stored)
              .finish(),
          reply);
    ASSERT_EQ(install(), lib::Answer("null"));
    EXPECT_EQ(log_.lines_starting("📦").at(0), "📦 Download size: 0.0 MB");
    const auto progress = log_.lines_starting("📥 Downloaded");
    ASSERT_EQ(progress.size(), 1U);
    EXPECT_TRUE(progress[0].starts_with("📥 Downloaded: 255% (5.0 MB / ")) << progress[0];
    EXPECT_TRUE(progress[0].ends_with(" MB / 0.0 MB)")) << progress[0];
}

TEST_F(InstallFfmpeg, TwelveMebibytesLogTwoProgressLines) {
    ArchiveServer::Reply reply;
    // The server sends the body in 1 MiB pieces, so progress is reported as the byte count grows.
    reply.piece = 1'048'576;
    // The random part is 40000 bytes short of 12 MiB, so with the script and Zip headers the
    // archive prints as 12.0 MB.
    std::string archive =
        ZipWriter()
            .add("bin/ffmpeg", fake_ffmpeg("big") + random_bytes(12 * 1'048'576 - 40'000), ZipWriter::Method::Stored)
            .finish();
    serve(std::move(archive), reply);
    ASSERT_EQ(install(), lib::Answer("null"));
    EXPECT_EQ(log_.lines_starting("📦"), std::vector<std::string>{"📦 Download size: 12.0 MB"});
    const auto progress = log_.lines_starting("📥 Downloaded");
    ASSERT_EQ(progress.size(), 2U);
    // Lines come at 5 MB and 10 MB; 5/12 is 41.7% and 10/12 is 83.3%, shown as 41 and 83, so the
    // percentage is truncated.
    EXPECT_TRUE(progress[0].starts_with("📥 Downloaded: 41% (5.0 MB / 12.0 MB)")) << progress[0];
    EXPECT_TRUE(progress[1].starts_with("📥 Downloaded: 83% (10.0 MB / 12.0 MB)")) << progress[1];
}

TEST_F(InstallFfmpeg, TwoInstallationsAtOnceDownloadOnce) {
    serve(ZipWriter()
              .add("bin/ffmpeg", fake_ffmpeg("once") + random_bytes(4 * 1'048'576), ZipWriter::Method::Stored)
              .finish());
    // Both calls are dispatched before either is awaited, so they overlap. Only one request
    // reaches the server and one success line is logged, yet each call answers null and sends its
    // own event.
    auto first = testing::make_call("install_ffmpeg");
    auto second = testing::make_call("install_ffmpeg");
    ASSERT_TRUE(lib::invoke_handler(first.call, environment_));
    ASSERT_TRUE(lib::invoke_handler(second.call, environment_));
    EXPECT_EQ(first.wait(), lib::Answer("null"));
    EXPECT_EQ(second.wait(), lib::Answer("null"));
    EXPECT_EQ(server_.request_count(), 1U);
    EXPECT_EQ(events().size(), 2U);
    EXPECT_EQ(cached(), install_path());
    EXPECT_EQ(log_.lines_starting("✅ FFmpeg installed successfully").size(), 1U);
}

TEST_F(InstallFfmpeg, EarlyAnswersNeedNoDownload) {
    // The program's own copy: taken as it is, whatever it holds.
    const auto own = scratch_.write_file("config/Corvellan/bin/" + ffmpeg_file_name(), "anything");
    // An existing file in the bin folder is taken without running or hashing it; no log lines and
    // no request follow.
    EXPECT_EQ(install(), lib::Answer("null"));
    EXPECT_EQ(cached(), own);
    ASSERT_EQ(events().size(), 1U);
    EXPECT_EQ(events()[0].name, "ffmpeg-installed");
    EXPECT_EQ(server_.request_count(), 0U);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(InstallFfmpeg, ASearchPathCopyIsTakenWithoutCreatingTheFolder) {
    // A copy found on PATH replaces the stale cached path and is taken without creating the config
    // folder.
    const auto on_path = scratch_.write_file("tools/" + ffmpeg_file_name(), "anything");
    *environment_.state->ffmpeg_path.lock() = scratch_.path() / "stale" / "ffmpeg";
    EXPECT_EQ(install(), lib::Answer("null"));
    EXPECT_EQ(cached(), on_path);
    EXPECT_EQ(events().size(), 1U);
    EXPECT_FALSE(fs::exists(scratch_.path() / "config"));
    EXPECT_EQ(server_.request_count(), 0U);
}

TEST_F(InstallFfmpeg, FolderProblemsEndTheInstallationFirst) {
    // No roaming folder: fails even though the search path holds a copy.
    scratch_.write_file("tools/" + ffmpeg_file_name(), "anything");
    // With a relative XDG_CONFIG_HOME and no HOME there is no config folder, and that failure
    // comes before the PATH copy is considered.
    env_.set("XDG_CONFIG_HOME", "relative/config").unset("HOME");
    expect_failure(install(), "Failed to get config directory");

    // A file where the product folder should be.
    env_.set("XDG_CONFIG_HOME", (scratch_.path() / "config").string());
    // PATH now names an empty folder, so the tools copy cannot satisfy the call and the folder
    // check is what fails.
    env_.set("PATH", (scratch_.path() / "empty").string());
    // A plain file at config/Corvellan blocks creating the bin folder below it, so the install
    // fails before any request is sent.
    scratch_.write_file("config/Corvellan", "in the way");
    expect_failure(install(), "Failed to create bin directory");
    EXPECT_EQ(server_.request_count(), 0U);
}

TEST_F(InstallFfmpeg, AStalledTransferEnds) {
    const std::string archive = release_archive(ZipWriter::Method::Stored, "stalled");
    ArchiveServer::Reply reply;
    reply.stall_after = archive.size() / 2;
    serve(archive, reply);
    // Calls provision_ffmpeg directly to pass a one-second stall timeout; the transfer stops
    // sending halfway and is expected to fail within that time.
    auto path = provision_ffmpeg(DownloadSettings{.url = environment_.settings.ffmpeg_download_url,
                                                  .digest = environment_.settings.ffmpeg_archive_digest,
                                                  .stall_timeout = std::chrono::seconds(1)});
    ASSERT_FALSE(path);
    // outermost() is the text the caller sees, while describe_causes() keeps the transfer's own
    // error beneath it.
    EXPECT_EQ(path.error().outermost(), "FFmpeg installation failed: Download failed: request or response body error");
    // The page's text is the record's; what the transfer said stays beneath it for the log.
    EXPECT_TRUE(path.error().describe_causes().starts_with("request or response body error: "))
        << path.error().describe();
    EXPECT_FALSE(platform::path_exists(install_path()));
}

// The program's end stops a download in flight within its deadline, and the transfer's thread
// goes with the command: nothing of the download outlives the end.
TEST_F(InstallFfmpeg, TheProgramsEndStopsADownloadInFlight) {
    const std::string archive = release_archive(ZipWriter::Method::Stored, "held");
    ArchiveServer::Reply reply;
    reply.stall_after = archive.size() / 2;
    serve(archive, reply);
    auto probe = testing::make_call("install_ffmpeg");
    ASSERT_TRUE(lib::invoke_handler(probe.call, environment_));
    // The size line is logged once the download has begun. The loop polls every 10 ms, up to 1000
    // times, so it waits about 10 s at most.
    const auto under_way = [&] { return !log_.lines_starting("📦 Download size").empty(); };
    for (int i = 0; i < 1000 && !under_way(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(under_way());
    // Exactly one thread named http-client runs during the transfer; counting it again after end()
    // shows it is gone.
    EXPECT_EQ(testing::threads_named("http-client"), 1U);

    const auto started = std::chrono::steady_clock::now();
    // end() is given 5 s but must return true within 3 s, and the command then gives no answer
    // within 1 s.
    EXPECT_TRUE(environment_.tasks->end(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(probe.wait(std::chrono::seconds(1)));
    EXPECT_EQ(testing::threads_named("http-client"), 0U);
    EXPECT_FALSE(platform::path_exists(install_path()));
}

} // namespace
} // namespace corvellan::ffmpeg
