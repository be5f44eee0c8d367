/*
 * Opens, reads and checks regular files with POSIX calls, refusing anything else at a path.
 * open_regular_file judges the type twice: by how the open fails, and after opening by fstat on
 * the descriptor itself, so the thing checked is the thing that will be read. read_to_end then
 * drains that descriptor.
 */
#include "platform/os/regular_file.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvellan::platform {

Result<std::optional<FileDescriptor>> open_regular_file(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        // O_NOFOLLOW turns a link in the last component into ELOOP, O_NONBLOCK keeps a pipe from
        // holding the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) return std::optional<FileDescriptor>();
        if (error == ELOOP) return fail(std::string(not_a_file_text));
        // A socket cannot be opened at all; it is as little a file as a pipe is.
        struct stat info {};
        if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return fail(std::string(not_a_file_text));
        return fail(Error::from_errno(error));
    }
    FileDescriptor file(descriptor);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(Error::from_errno(errno));
    if (!S_ISREG(info.st_mode)) return fail(std::string(not_a_file_text));
    return std::optional<FileDescriptor>(std::move(file));
}

Result<std::string> read_to_end(const FileDescriptor& file) {
    std::string content;
    // Reads in 64 KiB pieces until read returns 0 at the end of the file.
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        if (got == 0) return content;
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

Result<void> expect_file_or_nothing(const std::filesystem::path& path) {
    struct stat info {};
    // lstat rather than stat, so a link at the path is seen and refused instead of its target
    // being checked.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return fail(Error::from_errno(errno));
    }
    if (!S_ISREG(info.st_mode)) return fail(std::string(not_a_file_text));
    return {};
}

} // namespace corvellan::platform
