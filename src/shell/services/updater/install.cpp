#include "shell/services/updater/install.hpp"

#include "platform/os/file_descriptor.hpp"
#include "platform/os/files.hpp"

#include <cerrno>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvellan::shell::updater {
namespace {

using platform::Error;
using platform::fail;
using platform::prefixed;
using platform::propagate;
using platform::Result;

constexpr std::string_view failure_prefix = "Cannot install the update: ";

// What the system answers when this user may not write there, whoever the user is: the
// permissions (EACCES), an immutable or append-only file or folder (EPERM), a read-only mount.
bool is_not_writable(int errno_value) { return errno_value == EACCES || errno_value == EPERM || errno_value == EROFS; }

Error not_replaceable(Error cause, const std::filesystem::path& program, const std::filesystem::path& blocked) {
    const std::string reason = cause.outermost();
    return std::move(cause).add_context(std::string(failure_prefix) + "the program " + program.string() +
                                        " cannot be replaced by this user (" + blocked.string() + ": " + reason +
                                        "); the system's package manager updates this copy");
}

Result<std::filesystem::path> running_file(const std::filesystem::path& executable) {
    std::error_code code;
    // Through a link to the file itself, which is what runs.
    auto target = std::filesystem::canonical(executable, code);
    if (code)
        return fail(Error::from_system(code).add_context(std::string(failure_prefix) + "the program " +
                                                         executable.string() + " cannot be found"));
    return target;
}

// A new file beside the program. Made and dropped at once, it is the one test of the folder that no
// permission bit, mount option or attribute can fool, root's included.
Result<platform::PartialFile> create_beside(const std::filesystem::path& target) {
    auto file = platform::PartialFile::create(target);
    if (!file) {
        if (is_not_writable(file.error().errno_value()))
            return fail(not_replaceable(std::move(file.error()), target, target.parent_path()));
        return fail(prefixed(std::move(file.error()), failure_prefix));
    }
    return file;
}

// A rename replaces a file whose own permissions forbid writing, but not an immutable one, nor one
// on a read-only mount; access(2) tells those apart from the permission bits.
Result<void> probe_file(const std::filesystem::path& target) {
    if (::access(target.c_str(), W_OK) == 0) return {};
    const int refused = errno;
    if (refused == EPERM || refused == EROFS) return fail(not_replaceable(Error::from_errno(refused), target, target));
    return {};
}

Result<void> copy_into(const std::filesystem::path& source, platform::PartialFile& target) {
    auto in = platform::FileDescriptor::open_for_reading(source);
    if (!in) return fail(prefixed(std::move(in.error()), "the downloaded package cannot be read: "));
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = ::read(in->get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(prefixed(Error::from_errno(errno), "the downloaded package cannot be read: "));
        }
        if (got == 0) return {};
        if (auto written = target.write(std::span(buffer.data(), static_cast<std::size_t>(got))); !written)
            return written;
    }
}

} // namespace

Result<void> require_replaceable(const std::filesystem::path& executable) {
    auto target = running_file(executable);
    if (!target) return propagate(target);
    // The folder first: on a read-only mount it is what stops the update.
    if (auto probe = create_beside(*target); !probe) return propagate(probe);
    return probe_file(*target);
}

Result<void> install_package(const std::filesystem::path& package, const std::filesystem::path& executable,
                             const PackageCheck& check) {
    auto target = running_file(executable);
    if (!target) return propagate(target);
    struct stat info {};
    if (::stat(target->c_str(), &info) != 0) return fail(prefixed(Error::from_errno(errno), failure_prefix));
    auto file = create_beside(*target);
    if (!file) return propagate(file);
    if (auto replaceable = probe_file(*target); !replaceable) return replaceable;
    if (auto copied = copy_into(package, *file); !copied)
        return fail(prefixed(std::move(copied.error()), failure_prefix));
    if (auto checked = check(file->temporary_path()); !checked) return checked;
    const auto permissions = static_cast<std::filesystem::perms>(info.st_mode & 07777);
    if (auto committed = file->commit(permissions); !committed)
        return fail(prefixed(std::move(committed.error()), failure_prefix));
    return {};
}

} // namespace corvellan::shell::updater
