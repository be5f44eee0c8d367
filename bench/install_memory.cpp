// Measures the memory of an FFmpeg installation: a child process downloads an archive of about
// 80 MB from a server on 127.0.0.1, checks it and unpacks its executable, and its peak resident
// memory is compared with the archive's size. The archive is held once in memory while it is
// unpacked, so the peak should stay within its size plus a small constant, with and without an
// announced length.
//
//   install_memory [archive megabytes]

#include "ffmpeg/install.hpp"
#include "platform/digest/sha256.hpp"

#include "archive_server.hpp"
#include "zip_writer.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using corvellan::testing::ArchiveServer;
using corvellan::testing::ZipWriter;

constexpr std::size_t mib = 1'048'576;

// Kibibytes of a "VmRSS"/"VmHWM" line of /proc/self/status.
long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return -1;
}

// Bytes that deflate to about half their size, like an executable does.
std::string compressible(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(count, '\0');
    for (auto& c : out) c = static_cast<char>("abcdefghijklmnop"[engine() % 16]);
    return out;
}

std::string incompressible(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(count, '\0');
    for (auto& c : out) c = static_cast<char>(engine() & 0xFF);
    return out;
}

int install(const std::string& url, const std::string& digest, const std::string& home) {
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("PATH", (home + "/no-tools").c_str(), 1);
    const long baseline = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto path = corvellan::ffmpeg::provision_ffmpeg({.url = url, .digest = digest});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!path) {
        fmt::print(stderr, "installation failed: {}\n", path.error().describe());
        return 1;
    }
    // The high-water mark of this process's own memory: a spawned child's kernel account
    // (ru_maxrss) would start from its parent's size.
    fmt::print("{} {} {:.2f}\n", baseline, status_kib("VmHWM"), seconds);
    return 0;
}

struct Measure {
    long baseline_kib = 0;
    long peak_kib = 0;
    double seconds = 0;
};

Measure run_child(const char* self, const std::string& url, const std::string& digest) {
    const fs::path home = fs::temp_directory_path() / fmt::format("corvellan-bench-{}", ::getpid());
    fs::remove_all(home);
    const fs::path output = home.string() + ".out";
    const fs::path log = home.string() + ".log";
    std::string url_arg = url, digest_arg = digest, home_arg = home.string(), mode = "--install";
    char* argv[] = {const_cast<char*>(self), mode.data(), url_arg.data(), digest_arg.data(), home_arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    if (posix_spawn(&child, self, &actions, nullptr, argv, environ) != 0) {
        fmt::print(stderr, "cannot start the installer\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(child, &status, 0);
    Measure measure;
    std::ifstream(output) >> measure.baseline_kib >> measure.peak_kib >> measure.seconds;
    fs::remove(output);
    fs::remove_all(home);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "the installer failed; its log is in {}\n", log.string());
        std::exit(1);
    }
    fs::remove(log);
    return measure;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--install") return install(argv[2], argv[3], argv[4]);

    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 80;
    // Laid out like a release archive: the executable deflated, its two companions barely compressible.
    const std::string archive =
        ZipWriter()
            .add("ffmpeg-build/bin/ffprobe", incompressible(megabytes * mib * 3 / 10, 1), ZipWriter::Method::Stored)
            .add("ffmpeg-build/bin/ffmpeg", compressible(megabytes * mib * 9 / 10, 2))
            .add("ffmpeg-build/bin/ffplay", incompressible(megabytes * mib / 4, 3), ZipWriter::Method::Stored)
            .finish();
    const auto digest =
        corvellan::platform::sha256_hex({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
    const long archive_kib = static_cast<long>(archive.size() / 1024);
    fmt::print("archive: {:.1f} MB ({} KiB)\n", static_cast<double>(archive.size()) / mib, archive_kib);

    ArchiveServer server;
    for (const bool announce_length : {true, false}) {
        ArchiveServer::Reply reply;
        reply.body = archive;
        reply.announce_length = announce_length;
        server.serve(std::move(reply));
        const auto measure = run_child(argv[0], server.url(), *digest);
        const long over = measure.peak_kib - archive_kib;
        fmt::print("{:<22} peak RSS {:>7} KiB, at start {:>6} KiB, peak - archive {:>6} KiB, {:.2f} s\n",
                   announce_length ? "with Content-Length:" : "chunked, no length:", measure.peak_kib,
                   measure.baseline_kib, over, measure.seconds);
    }
    return 0;
}
