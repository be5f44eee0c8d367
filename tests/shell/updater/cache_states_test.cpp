// Whatever a user or another program left where the updater downloads to, the download answers a
// clear error within seconds, leaves what was there byte for byte, and the service goes on.
#include "small_device.hpp"
#include "updater_fixture.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvellan::shell::updater::testing {
namespace {

using corvellan::testing::base64;
using corvellan::testing::read_file;
using ::testing::StartsWith;

// What is at `path`, down to the bytes: its kind and mode, a file's content, a link's target, a
// folder's entries, each in the same way.
std::string snapshot(const std::filesystem::path& path) {
    // lstat describes a link itself rather than what it leads to, so a dangling link is recorded
    // too. st_mode carries both the kind and the permission bits, so a change to either alters the
    // text.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::string out = std::to_string(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) return out + "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) return out + "file " + read_file(path);
    // Folders recurse into each entry. directory_iterator gives no fixed order, so the entries are
    // sorted before being joined.
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            entries.push_back(entry.path().filename().string() + ": " + snapshot(entry.path()));
        std::ranges::sort(entries);
        out += "folder";
        for (const auto& entry : entries) out += " [" + entry + "]";
        return out;
    }
    // Pipes, sockets and any other kind are compared by mode alone; nothing is read from them.
    return out + "other";
}

void make_socket(const std::filesystem::path& path) {
    // bind creates the socket's file at path. Closing the descriptor leaves that file in place,
    // which is the state the socket case needs.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for a terminating zero after the copied bytes, which the zeroed address
    // already supplies.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::ranges::copy(path.string(), address.sun_path);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class UpdaterCache : public UpdaterTest {
protected:
    UpdaterCache() {
        // A fixed seed gives the same 3 MiB package on every run. That is more than the 1 MiB
        // device mounted by the device cases can hold.
        std::mt19937 engine(7);
        package.resize(3 * 1024 * 1024);
        for (auto& c : package) c = static_cast<char>(engine() & 0xFF);
        signature = sign(package, release("1.2.0"));
        std::filesystem::create_directories(cache.parent_path());
    }

    void serve(bool announce_length) {
        publish("1.2.0", package, signature);
        auto reply = HttpsServer::Reply::content(package);
        // With no announced length the reply is sent chunked, so the download only learns it is
        // too big while writing.
        reply.chunked = !announce_length;
        server.serve("/packages/corvellan", reply);
    }

    // A small device at the cache path, holding a file of its own.
    std::optional<corvellan::testing::SmallDevice> device_at_cache(std::size_t bytes, std::string& why_not) {
        auto mounted = corvellan::testing::SmallDevice::mount(cache, bytes);
        // Mounting can fail where the test lacks the means to mount. The reason goes back through
        // why_not so the case can be reported as skipped.
        if (!mounted) {
            why_not = mounted.error();
            return std::nullopt;
        }
        // Written after mounting, so the file lives on the device and the snapshot covers it.
        scratch.write_file(cache.lexically_relative(scratch.path()) / "kept", "kept by the user\n");
        return std::move(*mounted);
    }

    std::string package;
    std::string signature;
};

TEST_F(UpdaterCache, EveryHostileStateAtTheCachePathIsAnsweredAndLeftAsItWas) {
    const std::string refusal = "Cannot download the update: the cache folder " + cache.string();
    std::optional<corvellan::testing::SmallDevice> mounted;
    std::string why_not;
    // Mounts a 1 MiB device holding the user's file, then makes it read-only if asked. A failed
    // make_read_only makes the case count as not arrangeable.
    const auto mount_cache = [&](bool read_only) {
        auto made = device_at_cache(1024 * 1024, why_not);
        if (!made) return false;
        mounted.emplace(std::move(*made));
        return !read_only || mounted->make_read_only();
    };
    struct Case {
        std::string name;
        std::function<bool()> arrange; // false: the state cannot be made here
        bool announce_length;
        std::string expected; // empty: the download succeeds
    };
    const std::vector<Case> cases = {
        // The cache's usual state: what is in it already stays, and the update installs.
        {"a folder with files of its own",
         [&] {
             scratch.write_file(cache.lexically_relative(scratch.path()) / "notes.txt", "the user's\n");
             scratch.write_file(cache.lexically_relative(scratch.path()) / "update-old/package", "left by a crash");
             return true;
         },
         true, ""},
        {"a named pipe", [&] { return ::mkfifo(cache.c_str(), 0644) == 0; }, true,
         refusal + " is a named pipe, not a folder"},
        {"a socket",
         [&] {
             make_socket(cache);
             // make_socket reports failures only through test assertions, so the case checks that
             // something now exists at the path, without following a link.
             return std::filesystem::exists(std::filesystem::symlink_status(cache));
         },
         true, refusal + " is a socket, not a folder"},
        {"a link that leads nowhere",
         [&] {
             std::filesystem::create_symlink(scratch.path() / "gone", cache);
             return true;
         },
         true, refusal + " is a link that leads nowhere"},
        {"a file without read permission",
         [&] {
             scratch.write_file(cache.lexically_relative(scratch.path()), "private\n");
             // With every permission bit removed, the service must still tell that the path is a
             // file.
             std::filesystem::permissions(cache, std::filesystem::perms::none);
             return true;
         },
         true, refusal + " is a file, not a folder"},
        {"an empty file",
         [&] {
             scratch.write_file(cache.lexically_relative(scratch.path()));
             return true;
         },
         true, refusal + " is a file, not a folder"},
        {"a full device, the package's length announced", [&] { return mount_cache(false); }, true,
         "Cannot download the update: the package needs 3 MiB and " + cache.string() + " has "},
        {"a full device, no length announced", [&] { return mount_cache(false); }, false,
         "Cannot write the update package: No space left on device"},
        {"a read-only device", [&] { return mount_cache(true); }, true,
         "Cannot create the download folder in " + cache.string() + ": Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that cannot be arranged is skipped with its reason printed. why_not is only set
        // by the device cases, and any device already mounted is dropped.
        if (!c.arrange()) {
            std::cerr << "skipped \"" << c.name << "\": " << why_not << "\n";
            mounted.reset();
            continue;
        }
        serve(c.announce_length);
        // The service starts again after the state is arranged and the package served.
        restart_service();
        // Taken after the restart, so the comparison below covers only what the download does.
        const std::string before = snapshot(cache);

        // Ten seconds bound the call: every state must be answered within them rather than hang.
        auto answer = call("download_and_install", {{"rid", check_rid()}, {"onEvent", {{"channel", 1}}}},
                           std::chrono::seconds(10));
        if (c.expected.empty()) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_TRUE(read_file(executable) == package);
            // Later cases expect the old program, so a successful install is undone here.
            scratch.write_file("app/corvellan", "old program\n");
        } else {
            ASSERT_FALSE(answer);
            EXPECT_THAT(answer.error(), StartsWith(c.expected));
            EXPECT_EQ(read_file(executable), "old program\n");
        }
        EXPECT_EQ(snapshot(cache), before) << "what was at the cache path changed";
        // The service goes on.
        EXPECT_TRUE(call("check", {}, std::chrono::seconds(10)));

        // The device is dropped first. Then the owner's bits are given back so remove_all can
        // enter and delete what is left. The error is ignored because the path may be absent or a
        // dangling link.
        mounted.reset();
        std::error_code ignored;
        std::filesystem::permissions(cache, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(cache);
    }
}

} // namespace
} // namespace corvellan::shell::updater::testing
