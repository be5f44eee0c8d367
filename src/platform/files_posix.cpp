/*
 * POSIX implementation of PartialFile and remove_file. A PartialFile owns an open descriptor and a
 * temporary path beside its final path. Writes go to the descriptor; commit flushes, sets
 * permissions, closes and renames; abandon closes and unlinks whatever is still owned. A move
 * hands both over and empties the source, so only one object removes a given temporary file.
 */
#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvellan::platform {

Result<PartialFile> PartialFile::create(const std::filesystem::path& final_path) {
    // A hidden name in the same folder, so that the final rename stays within one file system.
    std::string pattern = (final_path.parent_path() / ("." + final_path.filename().string() + ".XXXXXX.part")).string();
    // The 5 tells mkostemps that ".part" follows the six X's it replaces. O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int descriptor = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (descriptor < 0) return fail(Error::from_errno(errno));
    return PartialFile(descriptor, pattern, final_path);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), temporary_(std::move(other.temporary_)),
      final_(std::move(other.final_)) {
    other.temporary_.clear();
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        abandon();
        descriptor_ = std::exchange(other.descriptor_, -1);
        temporary_ = std::move(other.temporary_);
        final_ = std::move(other.final_);
        other.temporary_.clear();
    }
    return *this;
}

PartialFile::~PartialFile() { abandon(); }

void PartialFile::abandon() {
    // After a successful commit temporary_ is empty, so the destructor leaves the renamed file in
    // place.
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

Result<void> PartialFile::write(std::span<const std::uint8_t> bytes) {
    if (descriptor_ < 0) return fail(Error::from_errno(EBADF));
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        // A short write advances past what was written: 10 of 25 bytes leaves 15 for the next
        // pass.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> PartialFile::commit(bool executable) {
    using enum std::filesystem::perms;
    return commit(executable ? owner_all | group_read | group_exec | others_read | others_exec
                             : owner_read | owner_write | group_read | others_read);
}

Result<void> PartialFile::commit(std::filesystem::perms permissions) {
    if (descriptor_ < 0) return fail(Error::from_errno(EBADF));
    // Without the flush, a crash soon after the rename could leave an empty file at the final
    // path, which would then pass for a complete one.
    if (::fsync(descriptor_) != 0) return fail(Error::from_errno(errno));
    // Masking with perms::mask keeps only permission bits before the cast to mode_t.
    if (::fchmod(descriptor_, static_cast<mode_t>(permissions & std::filesystem::perms::mask)) != 0)
        return fail(Error::from_errno(errno));
    if (::close(std::exchange(descriptor_, -1)) != 0) return fail(Error::from_errno(errno));
    // When the rename fails, the descriptor is already closed and temporary_ is still set, so the
    // destructor unlinks the temporary file.
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) return fail(Error::from_errno(errno));
    temporary_.clear();
    return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(Error::from_errno(errno));
    return {};
}

} // namespace corvellan::platform
