/*
 * Wraps the POSIX calls for one owned descriptor. A move hands the number over and leaves -1
 * behind. The destructor, move assignment and close release the descriptor, and the first two
 * ignore any close error. Opening and writing retry when a signal interrupts the call, so callers
 * see only real failures.
 */
#include "platform/os/file_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace corvellan::platform {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor being replaced is closed first; its close error is dropped, because a
        // noexcept assignment cannot report it.
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

Result<FileDescriptor> FileDescriptor::open_for_reading(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return fail(Error::from_errno(errno));
    return FileDescriptor(descriptor);
}

Result<void> FileDescriptor::write_all(std::span<const std::byte> bytes) {
    if (descriptor_ < 0) return fail(Error::from_errno(EBADF));
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        // A partial write reports fewer bytes than asked, so the written bytes are cut from the
        // front and the loop sends the rest: for 10 bytes with 4 written, the next call gets 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> FileDescriptor::close() {
    if (descriptor_ < 0) return fail(Error::from_errno(EBADF));
    // The descriptor is given up before the result is checked, so even a failed close leaves none
    // held and the destructor never closes the number again.
    if (::close(std::exchange(descriptor_, -1)) != 0) return fail(Error::from_errno(errno));
    return {};
}

} // namespace corvellan::platform
