/*
 * Puts the HostileDisk fixture's odd states on disk, describes the whole tree so a test can
 * compare it before and after, and makes service calls with a time limit. leave builds each state
 * below "data" and records the pipes it makes. For FullDevice, the file goes on a small mounted
 * device that is then filled. The destructor opens each recorded pipe for writing before releasing
 * the service. call_in drops super-user rights for the Unreadable state while it waits for the
 * answer.
 */
#include "hostile_disk.hpp"

#include "call_probe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvellan::testing {

namespace stdfs = std::filesystem;

namespace {

// Long enough for a busy machine; a call that blocks on a pipe never comes back at all.
constexpr std::chrono::seconds answer_time{10};

// Binds a socket to path and closes it, leaving only its socket file.
void make_socket(const stdfs::path& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throw std::runtime_error("cannot make a socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path is a fixed array that must also hold the terminating zero, so a path of that size
    // or longer is refused rather than cut.
    if (text.size() >= sizeof(address.sun_path)) throw std::runtime_error("the socket's path is too long");
    // The +1 copies the terminating zero.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // The socket's file stays when the socket is closed, as a program that ended without removing it leaves it.
    const int bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::close(descriptor);
    if (bound != 0) throw std::runtime_error("cannot bind a socket to " + text);
}

// Keeps the permission bits plus setuid, setgid and sticky as four octal digits: a regular file's
// mode 0100644 gives "0644".
std::string permissions_of(const struct stat& info) { return fmt::format("{:04o}", info.st_mode & 07777); }

std::string bytes_of(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Recurses into folders and keys each entry by its path relative to root, such as
// "data/job/x.srt". lstat describes a link itself rather than what it points to.
void describe_tree(const stdfs::path& root, const stdfs::path& folder, std::map<std::string, std::string>& out) {
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        const auto path = entry.path();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
        std::string& description = out[stdfs::relative(path, root).string()];
        if (S_ISDIR(info.st_mode)) {
            description = "folder " + permissions_of(info);
            describe_tree(root, path, out);
        } else if (S_ISREG(info.st_mode)) {
            // The file's bytes are part of its description, so any changed byte makes two
            // snapshots differ.
            description = "file " + permissions_of(info) + " " + bytes_of(path);
        } else if (S_ISLNK(info.st_mode)) {
            // A link is described by its target text without following it, so a dangling link
            // still gets a description.
            description = "link to " + stdfs::read_symlink(path).string();
        } else if (S_ISFIFO(info.st_mode)) {
            description = "pipe " + permissions_of(info);
        } else if (S_ISSOCK(info.st_mode)) {
            description = "socket";
        } else {
            description = "other";
        }
    }
}

} // namespace

std::string_view name_of(HostileState state) {
    switch (state) {
    case HostileState::Folder:
        return "Folder";
    case HostileState::Pipe:
        return "Pipe";
    case HostileState::Socket:
        return "Socket";
    case HostileState::LinkOutOfScope:
        return "LinkOutOfScope";
    case HostileState::DanglingLink:
        return "DanglingLink";
    case HostileState::Unreadable:
        return "Unreadable";
    case HostileState::Empty:
        return "Empty";
    case HostileState::FullDevice:
        return "FullDevice";
    }
    return "?";
}

HostileDisk::~HostileDisk() {
    // A service that still waits on a pipe (as one that opens it blindly would) gets its writer and
    // an end of file, so that it can go away.
    for (const auto& pipe : pipes_) {
        // With O_NONBLOCK the open returns at once even when no reader is waiting, instead of
        // blocking. Opening and then closing gives a waiting reader a writer and then an end of
        // file.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    // Released only after the pipes were opened, so a service thread blocked on one of them can
    // finish.
    service_.reset();
}

std::string HostileDisk::mount_full_device() {
    // If the device is already mounted, the call does nothing and gives no reason.
    if (device_) return {};
    auto device = SmallDevice::mount(scratch_.make_folder(full_folder), 64 * 1024);
    // Returns the error text instead of throwing, so the caller can skip the test.
    if (!device) return device.error();
    device_.emplace(std::move(*device));
    return {};
}

stdfs::path HostileDisk::leave(HostileState state, const stdfs::path& relative, std::string_view content) {
    ::chmod(scratch_.path().c_str(), 0755);
    if (state == HostileState::FullDevice) {
        if (!device_) throw std::logic_error("the full device is not mounted");
        const auto file = scratch_.write_file(stdfs::path("data") / relative, content);
        // The relative path must lead below data/full. Otherwise the file would be on the ordinary
        // disk, and filling the device would not affect it.
        if (!file.string().starts_with(at(full_folder).string() + "/"))
            throw std::logic_error("a file on the full device lies in " + std::string(full_folder));
        // Filled after the file is written, so the file keeps its content and no byte is left for
        // any later write.
        device_->fill("filler");
        return file;
    }
    const auto path = at("data") / relative;
    stdfs::create_directories(path.parent_path());
    switch (state) {
    case HostileState::Folder:
        stdfs::create_directory(path);
        // The folder has a file inside, so a call that removed or replaced it would show in the
        // snapshot.
        scratch_.write_file(path / "inside.txt", content);
        break;
    case HostileState::Pipe:
        if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make a pipe");
        // Recorded so the destructor can unblock a reader left waiting on it.
        pipes_.push_back(path);
        break;
    case HostileState::Socket:
        make_socket(path);
        break;
    case HostileState::LinkOutOfScope:
        // The target is written under "outside", and the link to it sits in "data".
        scratch_.write_file(outside_file().lexically_relative(scratch_.path()), content);
        stdfs::create_symlink(outside_file(), path);
        break;
    case HostileState::DanglingLink:
        // The target is never created.
        stdfs::create_symlink(dangling_target(), path);
        break;
    case HostileState::Unreadable:
        scratch_.write_file(path.lexically_relative(scratch_.path()), content);
        ::chmod(path.c_str(), 0000);
        break;
    case HostileState::Empty:
        scratch_.write_file(path.lexically_relative(scratch_.path()), "");
        break;
    case HostileState::FullDevice:
        break;
    }
    return path;
}

std::map<std::string, std::string> HostileDisk::snapshot() const {
    std::map<std::string, std::string> out;
    describe_tree(scratch_.path(), scratch_.path(), out);
    return out;
}

lib::Answer HostileDisk::call_in(HostileState state, std::string_view command, const std::string& arguments) {
    auto probe = make_call(std::string(command), arguments);
    std::optional<WithoutSuperUserRights> unprivileged;
    // The optional keeps the guard alive until call_in returns, which covers the whole wait for
    // the answer.
    if (state == HostileState::Unreadable) unprivileged.emplace();
    service_->invoke(command, shell::ServiceCall{std::move(probe.call), "main", "test-page"});
    // On timeout the test records a failure and returns an error, instead of blocking the whole
    // run.
    if (probe.answer.wait_for(answer_time) != std::future_status::ready) {
        ADD_FAILURE() << command << " " << arguments << " was not answered within " << answer_time.count() << " s";
        return std::unexpected("no answer");
    }
    return probe.answer.get();
}

} // namespace corvellan::testing
