#include "shell/services/updater/install.hpp"

#include "platform/os/files.hpp"

#include <cerrno>
#include <fstream>
#include <span>
#include <sys/stat.h>
#include <vector>

namespace corvellan::shell::updater {
namespace {

using platform::Error;
using platform::fail;
using platform::prefixed;
using platform::Result;

constexpr std::string_view failure_prefix = "Cannot install the update: ";

bool is_not_writable(const Error& error) {
    const auto& root = error.root();
    return root == Error::from_errno(EACCES).root() || root == Error::from_errno(EPERM).root() ||
           root == Error::from_errno(EROFS).root();
}

Result<void> copy_into(const std::filesystem::path& source, platform::PartialFile& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail("the downloaded package cannot be read");
    std::vector<char> buffer(256 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (auto written = target.write(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), got)); !written)
            return written;
    }
    if (in.bad()) return fail("the downloaded package cannot be read");
    return {};
}

} // namespace

Result<void> install_package(const std::filesystem::path& package, const std::filesystem::path& executable,
                             const PackageCheck& check) {
    std::error_code code;
    // Through a link to the file itself, which is what runs.
    const auto target = std::filesystem::canonical(executable, code);
    if (code)
        return fail(Error::from_system(code).add_context(std::string(failure_prefix) + "the program " +
                                                         executable.string() + " cannot be found"));
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return fail(prefixed(Error::from_errno(errno), failure_prefix));

    auto file = platform::PartialFile::create(target);
    if (!file) {
        if (is_not_writable(file.error()))
            return fail(std::move(file.error())
                            .add_context(std::string(failure_prefix) + "the program's folder " +
                                         target.parent_path().string() + " is not writable"));
        return fail(prefixed(std::move(file.error()), failure_prefix));
    }
    if (auto copied = copy_into(package, *file); !copied)
        return fail(prefixed(std::move(copied.error()), failure_prefix));
    if (auto checked = check(file->temporary_path()); !checked) return checked;
    const auto permissions = static_cast<std::filesystem::perms>(info.st_mode & 07777);
    if (auto committed = file->commit(permissions); !committed)
        return fail(prefixed(std::move(committed.error()), failure_prefix));
    return {};
}

} // namespace corvellan::shell::updater
