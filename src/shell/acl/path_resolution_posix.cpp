/*
 * Resolves an absolute path one component at a time with lstat and readlink. It keeps a queue of
 * components still to walk and a list of those already resolved. A link's target components go to
 * the front of the queue, and an absolute target restarts from the root. After the first component
 * that does not exist, the remaining ones are handled as text only. read_link grows its buffer
 * until the target fits.
 */
#include "shell/acl/path_resolution.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

namespace corvellan::shell {
namespace {

// The system's own limit on links followed while resolving one path.
constexpr int max_symbolic_links = 40;

void push_front_components(std::deque<std::string>& pending, const std::filesystem::path& path) {
    std::vector<std::string> parts;
    // relative_path drops the root, so an absolute target adds only its components; the caller
    // clears resolved to restart from the root.
    for (const auto& part : path.relative_path()) parts.push_back(part.string());
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

platform::Result<std::string> read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return platform::fail(platform::Error::from_errno(errno));
        // readlink adds no NUL and truncates silently, so a length equal to the buffer may be cut
        // short; the buffer then doubles (256, 512, 1024) and the call repeats.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

platform::Result<std::filesystem::path> resolve_path(const std::filesystem::path& path) {
    if (!path.is_absolute()) return platform::fail("not an absolute path: " + path.string());
    // Every system call sees the path cut at its first NUL, so a component such as "..\0" would
    // be compared here as a name and walked by the system as "..".
    if (path.native().find('\0') != std::string::npos) return platform::fail("the path holds a NUL byte");

    std::deque<std::string> pending;
    push_front_components(pending, path);
    // The resolved components; the last `missing` of them do not exist.
    std::vector<std::string> resolved;
    std::size_t missing = 0;
    int links = 0;

    const auto joined = [&resolved](const std::string* extra = nullptr) {
        std::string out;
        for (const auto& part : resolved) out += '/' + part;
        if (extra) out += '/' + *extra;
        return out.empty() ? std::string("/") : out;
    };

    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        // Empty components, from doubled or trailing separators, and "." are skipped.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root ".." stays at the root, as POSIX path lookup does: "/../etc" becomes
            // "/etc".
            if (!resolved.empty()) resolved.pop_back();
            // Stepping back over a missing component resumes real lookups: in /a/new/../b, ".."
            // pops "new", missing drops to 0, and "b" is checked with lstat again.
            if (missing > 0) --missing;
            continue;
        }
        if (missing > 0) {
            resolved.push_back(std::move(part));
            ++missing;
            continue;
        }
        const std::string candidate = joined(&part);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            // ENOENT and ENOTDIR mean the component does not exist or its parent is not a folder;
            // any other error, such as EACCES, fails the whole resolution.
            if (errno != ENOENT && errno != ENOTDIR)
                return platform::fail(platform::Error::from_errno(errno).add_context("cannot resolve " + candidate));
            resolved.push_back(std::move(part));
            missing = 1;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved.push_back(std::move(part));
            continue;
        }
        if (++links > max_symbolic_links)
            return platform::fail("too many symbolic links while resolving " + path.string());
        auto target = read_link(candidate);
        if (!target) return platform::fail(std::move(target.error()).add_context("cannot resolve " + candidate));
        const std::filesystem::path target_path(*target);
        // A relative target is walked from the link's folder because the link's own name never
        // entered resolved: /a/l pointing to ../b continues from /a with "..", "b" and gives /b.
        if (target_path.is_absolute()) resolved.clear();
        push_front_components(pending, target_path);
    }
    return std::filesystem::path(joined());
}

} // namespace corvellan::shell
