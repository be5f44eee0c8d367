/*
 * Carries out the file service's work on paths with POSIX calls and std::filesystem, and turns
 * every failure into one text from `failure` that names the action, the path and the reason. Every
 * read goes through `open_file`, so `copy_file`, `read_file` and `TextLines::open` refuse the same
 * inputs in the same words. `copy_file` streams 64 KiB blocks into a `PartialFile` and commits it
 * only after the last read. `TextLines` keeps bytes it has read but not handed out in `pending_`,
 * under its mutex, and drops its descriptor at end of file, so each `next` call goes on where the
 * last one stopped.
 */
#include "shell/services/fs/file_operations.hpp"

#include "platform/os/files.hpp"
#include "platform/os/regular_file.hpp"
#include "platform/text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvellan::shell::files {
namespace {

namespace stdfs = std::filesystem;

// "cannot read /x/y: No such file or directory": one message, since only the outermost one
// reaches the page.
platform::Error failure(std::string_view what, const stdfs::path& path, std::string_view reason) {
    return platform::Error(fmt::format("{} {}: {}", what, path.string(), reason));
}

// The default `errno` is read where the call is made, so a caller must call this straight after
// the failing system call, before anything else can overwrite errno.
platform::Error system_failure(std::string_view what, const stdfs::path& path, int errno_value = errno) {
    return failure(what, path, std::strerror(errno_value));
}

// Opens a regular file for reading; anything else is refused (see `open_regular_file`).
platform::Result<platform::FileDescriptor> open_file(const stdfs::path& path) {
    auto opened = platform::open_regular_file(path);
    // The opener's own reason becomes the tail of the message, after "cannot read" and the path.
    if (!opened) return platform::fail(failure("cannot read", path, opened.error().outermost()));
    // No error but also no descriptor is reported the same way as a missing file, with ENOENT's
    // text.
    if (!*opened) return platform::fail(system_failure("cannot read", path, ENOENT));
    return std::move(**opened);
}

} // namespace

// The source is opened before `to` is looked at, so an unreadable source fails before anything at
// `to` is checked or created.
platform::Result<void> copy_file(const stdfs::path& from, const stdfs::path& to) {
    auto opened = open_file(from);
    if (!opened) return platform::propagate(opened);
    const platform::FileDescriptor& source = *opened;
    // What the user picked may be a folder, a pipe or a socket of another program: it stays.
    if (auto replaceable = platform::expect_file_or_nothing(to); !replaceable)
        return platform::fail(failure("cannot write", to, replaceable.error().outermost()));
    // fstat on the open descriptor gives the mode of the very file being read, not of whatever the
    // path names by now.
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return platform::fail(system_failure("cannot read", from));

    auto partial = platform::PartialFile::create(to);
    if (!partial)
        return platform::fail(failure("cannot create a temporary file beside", to, partial.error().outermost()));
    // 1 << 16 is 65536 bytes per read.
    std::array<std::uint8_t, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A read cut short by a signal is retried, not reported.
            if (errno == EINTR) continue;
            return platform::fail(system_failure("cannot read", from));
        }
        if (got == 0) break;
        if (auto written = partial->write(std::span(buffer.data(), static_cast<std::size_t>(got))); !written)
            return platform::fail(failure("cannot write", to, written.error().outermost()));
    }
    // Only the owner-execute bit is passed on: a source with mode 0755 has S_IXUSR (0100) set and
    // gives true, 0644 gives false.
    if (auto committed = partial->commit((info.st_mode & S_IXUSR) != 0); !committed)
        return platform::fail(failure("cannot write", to, committed.error().outermost()));
    return {};
}

// stat follows links, so a dangling link ends in ENOENT and counts as nothing. ENOTDIR (a regular
// file used as a folder, as in "file.txt/x") is also nothing. Any other errno, such as a denied
// search, is a failure.
platform::Result<bool> exists(const stdfs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return platform::fail(system_failure("cannot read", path));
}

// Without a mode the folder asks for 0777, and mkdir applies the process umask to it. Without
// `recursive`, an existing folder fails with EEXIST.
platform::Result<void> make_folder(const stdfs::path& path, bool recursive, std::optional<mode_t> mode) {
    const mode_t permissions = mode.value_or(0777);
    if (!recursive) {
        if (::mkdir(path.c_str(), permissions) != 0) return platform::fail(system_failure("cannot create", path));
        return {};
    }
    // From the deepest folder that exists down to `path`, each created in turn.
    std::vector<stdfs::path> missing;
    // Walks upward until something exists. Example: for /a/b/c where only /a exists, c and then b
    // are pushed and the walk stops at /a. Any stat failure counts as missing.
    for (stdfs::path at = path; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            // An existing non-folder anywhere on the way up fails the whole call, naming `path`
            // rather than the part.
            if (!S_ISDIR(info.st_mode)) return platform::fail(failure("cannot create", path, "a part is not a folder"));
            break;
        }
        missing.push_back(at);
        // "/" is its own parent, so this stops the walk there. A relative path ends instead when
        // its parent becomes empty.
        if (at == at.parent_path()) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        // Created from the shallowest missing folder down to `path`. EEXIST is ignored, so an
        // entry that appears between the stat and the mkdir is no failure.
        if (::mkdir(folder->c_str(), permissions) != 0 && errno != EEXIST)
            return platform::fail(system_failure("cannot create", *folder));
    }
    return {};
}

platform::Result<std::vector<FolderEntry>> read_folder(const stdfs::path& path) {
    std::error_code error;
    stdfs::directory_iterator entries(path, error);
    if (error) return platform::fail(failure("cannot read the folder", path, error.message()));
    std::vector<FolderEntry> out;
    for (const auto& entry : entries) {
        // symlink_status does not follow the link, so a link to a folder gives is_symlink true and
        // is_directory false.
        const auto status = entry.symlink_status(error);
        if (error) return platform::fail(failure("cannot read", entry.path(), error.message()));
        out.push_back({.name = entry.path().filename().string(),
                       .is_directory = stdfs::is_directory(status),
                       .is_file = stdfs::is_regular_file(status),
                       .is_symlink = stdfs::is_symlink(status)});
    }
    // Sorted by byte-wise std::string comparison, so "B" comes before "a".
    std::ranges::sort(out, {}, &FolderEntry::name);
    return out;
}

platform::Result<std::string> read_file(const stdfs::path& path) {
    auto opened = open_file(path);
    if (!opened) return platform::propagate(opened);
    auto content = platform::read_to_end(*opened);
    if (!content) return platform::fail(failure("cannot read", path, content.error().outermost()));
    return content;
}

platform::Result<std::shared_ptr<TextLines>> TextLines::open(const stdfs::path& path) {
    auto opened = open_file(path);
    if (!opened) return platform::propagate(opened);
    // Plain `new`, because the constructor is private and std::make_shared could not reach it.
    return std::shared_ptr<TextLines>(new TextLines(path, std::move(*opened)));
}

// Each turn hands out a complete line if `pending_` holds one, else finishes if the file is
// closed, else reads more. Example: a file "a\r\nb" gives "a", then "b" once the read of 0 bytes
// closes the file, then nothing.
platform::Result<std::optional<std::string>> TextLines::next() {
    std::lock_guard lock(mutex_);
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return std::optional<std::string>(finished_line(std::move(line)));
        }
        if (!file_.is_open()) {
            if (pending_.empty()) return std::optional<std::string>();
            // A last line without a line break is still handed out, and it empties `pending_`, so
            // the next call returns nothing.
            return std::optional<std::string>(finished_line(std::exchange(pending_, {})));
        }
        std::array<char, 1 << 16> buffer{};
        const ssize_t got = ::read(file_.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return platform::fail(system_failure("cannot read", path_));
        }
        // An empty descriptor marks the end, and later calls never read again.
        if (got == 0)
            file_ = platform::FileDescriptor();
        else
            pending_.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

std::string TextLines::finished_line(std::string line) {
    // Only one trailing '\r' is removed. Splitting on the '\n' byte before the lossy conversion
    // cannot cut a character, since 0x0A never occurs inside a multi-byte UTF-8 sequence.
    if (line.ends_with('\r')) line.pop_back();
    return platform::to_utf8_lossy(line);
}

} // namespace corvellan::shell::files
