/*
 * Carries out the write-aside-then-rename scheme on POSIX, plus in-place output files and file
 * removal. A PartialFile holds the open descriptor and the temporary path. Clearing that path
 * hands over ownership of the file on disk, either through a move or through a successful commit,
 * so abandon unlinks only what is still owned. commit belongs after all writes: it flushes, sets
 * permissions, closes and renames, in that order.
 */
#include "platform/os/files.hpp"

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
    // mkostemps replaces the six X's with a unique suffix and creates the file exclusively; 5 is
    // the length of the ".part" kept after them, so final path "dir/app" gives
    // "dir/.app.XXXXXX.part" with the X's filled in.
    const int descriptor = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (descriptor < 0) return fail(Error::from_errno(errno));
    return PartialFile(FileDescriptor(descriptor), pattern, final_path);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : descriptor_(std::move(other.descriptor_)), temporary_(std::move(other.temporary_)),
      final_(std::move(other.final_)) {
    other.temporary_.clear();
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        // The file this owner held is removed before it takes the other's, so it is not left
        // behind on disk.
        abandon();
        descriptor_ = std::move(other.descriptor_);
        temporary_ = std::move(other.temporary_);
        final_ = std::move(other.final_);
        other.temporary_.clear();
    }
    return *this;
}

PartialFile::~PartialFile() { abandon(); }

void PartialFile::abandon() {
    // The descriptor is closed before the file is unlinked.
    descriptor_ = FileDescriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

Result<void> PartialFile::write(std::span<const std::uint8_t> bytes) {
    return descriptor_.write_all(std::as_bytes(bytes));
}

Result<void> PartialFile::commit(bool executable) {
    using enum std::filesystem::perms;
    // Executable gives rwxr-xr-x (0755); otherwise rw-r--r-- (0644).
    return commit(executable ? owner_all | group_read | group_exec | others_read | others_exec
                             : owner_read | owner_write | group_read | others_read);
}

Result<void> PartialFile::commit(std::filesystem::perms permissions) {
    if (!descriptor_.is_open()) return fail(Error::from_errno(EBADF));
    // Without the flush, a crash soon after the rename could leave an empty file at the final
    // path, which would then pass for a complete one.
    if (::fsync(descriptor_.get()) != 0) return fail(Error::from_errno(errno));
    if (::fchmod(descriptor_.get(), static_cast<mode_t>(permissions & std::filesystem::perms::mask)) != 0)
        return fail(Error::from_errno(errno));
    // The close result is checked before the rename, because a delayed write error surfaces here
    // and the content may then be incomplete.
    if (auto closed = descriptor_.close(); !closed) return closed;
    // On a failed rename the temporary path is still held, so the destructor removes the file.
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) return fail(Error::from_errno(errno));
    temporary_.clear();
    return {};
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return fail(Error::from_errno(errno));
    return OutputFile(FileDescriptor(descriptor));
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(Error::from_errno(errno));
    return {};
}

} // namespace corvellan::platform
