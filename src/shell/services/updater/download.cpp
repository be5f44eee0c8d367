/*
 * Downloads an update package over HTTPS into a new temporary folder inside the cache folder.
 * Before writing, it checks the address, the cache folder, the response status, and any announced
 * length against both the size limit and the free space. Each chunk is counted against a byte
 * bound as it arrives and written to a PartialFile. Once the body ends, that file is committed
 * with owner-only permissions. The result holds the temporary folder together with the package
 * path.
 */
#include "shell/services/updater/download.hpp"

#include "platform/os/files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <span>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>

namespace corvellan::shell::updater {
namespace {

using platform::Error;
using platform::fail;
using platform::prefixed;
using platform::Result;

constexpr std::string_view package_what = "update package";

std::string mebibytes(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    // Whole mebibytes print without a decimal, others with one: 3145728 gives "3 MiB", 1572864
    // gives "1.5 MiB".
    if (bytes % mebibyte == 0) return fmt::format("{} MiB", bytes / mebibyte);
    return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / mebibyte);
}

std::string_view kind_of(mode_t mode) {
    // Only called for something that is not a folder; any other kind falls through to the last
    // text.
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "neither a file nor a folder";
}

// The cache folder as it must be before anything goes into it: a folder (through links), made when
// missing. Whatever else is there is left as it is: nothing is opened, followed to nowhere or
// replaced.
Result<void> prepare_cache_folder(const std::filesystem::path& cache_folder) {
    const std::string where = "Cannot download the update: the cache folder " + cache_folder.string();
    struct stat info {};
    // stat follows links, so a link to a folder counts as the folder.
    if (::stat(cache_folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return fail(where + " is " + std::string(kind_of(info.st_mode)) + ", not a folder");
    }
    // errno is saved at once, as the lstat below may change it.
    const int followed = errno;
    // When stat finds nothing yet lstat finds a link, the link leads nowhere, and no folder is
    // made through it.
    if (followed == ENOENT && ::lstat(cache_folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return fail(where + " is a link that leads nowhere");
    // Any failure other than absence, such as a denied search permission, is reported rather than
    // worked around.
    if (followed != ENOENT) return fail(prefixed(Error::from_errno(followed), where + " cannot be used: "));
    std::error_code code;
    std::filesystem::create_directories(cache_folder, code);
    if (code) return fail(prefixed(Error::from_system(code), where + " cannot be made: "));
    return {};
}

// What the device of `folder` can still take, for this user.
Result<std::uint64_t> free_space(const std::filesystem::path& folder) {
    struct statvfs device {};
    if (::statvfs(folder.c_str(), &device) != 0) return fail(Error::from_errno(errno));
    // f_bavail counts blocks free to unprivileged users, each f_frsize bytes: 1000 blocks of 4096
    // bytes give 4096000.
    return static_cast<std::uint64_t>(device.f_bavail) * device.f_frsize;
}

Result<void> require_room(const std::filesystem::path& cache_folder, const std::filesystem::path& folder,
                          std::uint64_t length) {
    // Space is measured in the temporary folder, where the file is written; the message names the
    // cache folder.
    auto available = free_space(folder);
    if (!available)
        return fail(prefixed(std::move(available.error()), "Cannot download the update: the free space in " +
                                                               cache_folder.string() + " cannot be read: "));
    if (*available < length)
        return fail("Cannot download the update: the package needs " + mebibytes(length) + " and " +
                    cache_folder.string() + " has " + mebibytes(*available) + " free");
    return {};
}

Error too_large(std::uint64_t limit) {
    return Error("The update package is larger than " + mebibytes(limit) + ", the most an update may be");
}

} // namespace

Result<DownloadedPackage> download_package(const platform::http::Client& client, const std::string& url,
                                           const std::filesystem::path& cache_folder, const Transport& transport,
                                           const DownloadLimits& limits, const DownloadObserver& observer,
                                           std::stop_token stop) {
    // A non-HTTPS address is refused before anything is made on disk.
    if (auto https = require_https(url, "update package address"); !https) return fail(std::move(https.error()));

    if (auto ready = prepare_cache_folder(cache_folder); !ready) return fail(std::move(ready.error()));
    auto folder = platform::TemporaryFolder::create_in(cache_folder, "update-");
    if (!folder)
        return fail(prefixed(std::move(folder.error()),
                             "Cannot create the download folder in " + cache_folder.string() + ": "));
    // The package takes its name only once it is whole; it then lives and dies with its folder.
    const std::filesystem::path path = folder->path() / "package";
    auto file = platform::PartialFile::create(path);
    if (!file) return fail(prefixed(std::move(file.error()), "Cannot create the download file: "));

    auto response = client.send(updater_request(url, transport), stop);
    if (!response) return fail(request_failure(std::move(response.error()), package_what));
    // Any status outside 200 to 299 ends the download before a byte is written.
    if (response->status() < 200 || response->status() >= 300) return fail(status_failure(*response, package_what));

    // A declared length is held to, and must fit, before a byte is written; without one the limit
    // alone bounds what is taken, and a full device fails the write.
    const auto declared = response->content_length();
    // A declared length over the limit is refused without reading the body.
    if (declared && *declared > limits.size_limit) return fail(too_large(limits.size_limit));
    if (declared)
        if (auto room = require_room(cache_folder, folder->path(), *declared); !room)
            return fail(std::move(room.error()));
    // The bound on received bytes is the declared length, already known to be within the limit, or
    // else the limit itself.
    const std::uint64_t most = declared.value_or(limits.size_limit);

    if (observer.started) observer.started(declared);
    std::uint64_t received = 0;
    for (;;) {
        auto chunk = response->next_chunk(stop);
        if (!chunk) return fail(prefixed(std::move(chunk.error()), "The update package download failed: "));
        // No chunk, as opposed to an error, marks the end of the body.
        if (!*chunk) break;
        const auto& bytes = **chunk;
        // Compared as most minus received, which cannot wrap since received never passes most,
        // where received plus size could overflow. With 1000 declared and 900 received, a 200-byte
        // chunk fails as 200 exceeds 100.
        if (bytes.size() > most - received)
            return fail(declared ? Error("The update package is longer than the " + std::to_string(*declared) +
                                         " bytes its server announced")
                                 : too_large(limits.size_limit));
        received += bytes.size();
        auto written = file->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!written) return fail(prefixed(std::move(written.error()), "Cannot write the update package: "));
        // Progress is given each chunk's size, not a running total.
        if (observer.progress) observer.progress(bytes.size());
    }
    using enum std::filesystem::perms;
    // The package gets its final name only here, readable and writable by its owner alone.
    if (auto kept = file->commit(owner_read | owner_write); !kept)
        return fail(prefixed(std::move(kept.error()), "Cannot write the update package: "));
    return DownloadedPackage(std::move(*folder), path);
}

} // namespace corvellan::shell::updater
