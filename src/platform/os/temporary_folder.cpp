/*
 * Creates a uniquely named folder with mkdtemp and removes it with its contents when the owner is
 * destroyed, reassigned or calls remove. An empty path marks an owner with nothing to remove,
 * which is how a move hands the folder over without deleting it twice.
 */
#include "platform/os/temporary_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace corvellan::platform {

Result<TemporaryFolder> TemporaryFolder::create(std::string_view prefix) {
    std::error_code code;
    const auto base = std::filesystem::temp_directory_path(code);
    if (code) return fail(Error::from_system(code));
    return create_in(base, prefix);
}

Result<TemporaryFolder> TemporaryFolder::create_in(const std::filesystem::path& parent, std::string_view prefix) {
    // mkdtemp fills the six trailing X's, and the prefix is appended with no separator after it:
    // "corvellan-" becomes a folder such as "corvellan-" plus six random characters inside the
    // parent.
    std::string pattern = (parent / prefix).native() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return fail(Error::from_errno(errno));
    return TemporaryFolder(std::filesystem::path(std::move(pattern)));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TemporaryFolder::~TemporaryFolder() { remove(); }

void TemporaryFolder::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

} // namespace corvellan::platform
