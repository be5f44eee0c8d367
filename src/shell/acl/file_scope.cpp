/*
 * Parses file allow-list patterns and decides which paths the file service may touch.
 * FileScope::from turns a service scope's allow and deny objects into PathPatterns. authorize
 * resolves the requested path, refuses it when a deny pattern matches, and accepts it when an
 * allow pattern matches or the shared AdmittedPaths holds it. For every check each pattern's base
 * folder is located and resolved together with its fixed part, so both sides are compared in
 * resolved form. AdmittedPaths guards its list with a mutex for callers on different threads.
 */
#include "shell/acl/file_scope.hpp"

#include "shell/acl/path_resolution.hpp"

#include <algorithm>

namespace corvellan::shell {
namespace {

// An item without a text "path", or with a pattern that does not parse, fails the whole list;
// other keys of an item are ignored.
platform::Result<std::vector<PathPattern>> path_patterns(const std::vector<boost::json::object>& items) {
    std::vector<PathPattern> out;
    for (const auto& item : items) {
        const auto* path = item.if_contains("path");
        if (!path || !path->is_string()) return platform::fail("a file allow-list item needs a \"path\" text");
        auto pattern = parse_path_pattern(path->as_string());
        if (!pattern) return platform::propagate(pattern);
        out.push_back(std::move(*pattern));
    }
    return out;
}

// Whether `path` is `folder` itself (when `or_self`) or lies below it, by whole components.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder, bool or_self) {
    // Walks both component lists in step: path /a/b/c against folder /a/b matches "a" and "b" and
    // leaves "c", so deeper is true; a folder written /a/b/ has a trailing empty component that is
    // skipped.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue; // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    // When path equals folder, only empty components (from a trailing separator) remain, so /a/b/
    // against /a/b counts as the folder itself and passes only with or_self.
    const bool deeper = std::any_of(p, path.end(), [](const auto& part) { return !part.empty(); });
    return deeper || or_self;
}

} // namespace

platform::Result<PathPattern> parse_path_pattern(std::string_view text) {
    const auto bad = [&](std::string_view why) {
        return platform::fail("file allow-list pattern \"" + std::string(text) + "\" " + std::string(why));
    };
    if (!text.starts_with('$')) return bad("does not start with a base-folder variable");
    const auto slash = text.find('/');
    // The name is what lies between "$" and the first slash: "$VIDEO/clips" gives "VIDEO", and
    // "$APPDATA" alone gives "APPDATA".
    const std::string_view name = text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    auto base = base_folder_from_name(name);
    if (!base) return bad("names an unknown base folder");

    PathPattern pattern{*base, {}, false};
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    while (!rest.empty()) {
        const auto end = rest.find('/');
        const std::string_view segment = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // "**" is the recursive marker only as the final segment; anywhere else it reaches the
        // wildcard check below and is refused. A trailing slash empties rest, so "$VIDEO/a/"
        // equals "$VIDEO/a", while "$VIDEO//a" has an empty segment and fails.
        if (segment == "**" && end == std::string_view::npos) {
            pattern.recursive = true;
            break;
        }
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of("*?[]{}") != std::string_view::npos)
            return bad("holds a part that is not a plain folder or file name");
        pattern.below /= std::string(segment);
    }
    return pattern;
}

platform::Result<void> AdmittedPaths::admit(const std::filesystem::path& path) {
    auto resolved = resolve_path(path);
    if (!resolved) return platform::propagate(resolved);
    std::lock_guard lock(mutex_);
    // Duplicates are dropped by comparing resolved forms, so two spellings of one file are stored
    // once; a path that fails to resolve is never stored.
    if (std::find(paths_.begin(), paths_.end(), *resolved) == paths_.end()) paths_.push_back(std::move(*resolved));
    return {};
}

bool AdmittedPaths::contains(const std::filesystem::path& resolved) const {
    std::lock_guard lock(mutex_);
    return std::find(paths_.begin(), paths_.end(), resolved) != paths_.end();
}

platform::Result<FileScope> FileScope::from(const ServiceScope* scope, BaseFolderLocator locate,
                                            std::shared_ptr<AdmittedPaths> admitted) {
    FileScope out;
    if (scope) {
        auto allow = path_patterns(scope->allow);
        if (!allow) return platform::propagate(allow);
        auto deny = path_patterns(scope->deny);
        if (!deny) return platform::propagate(deny);
        out.allow_ = std::move(*allow);
        out.deny_ = std::move(*deny);
    }
    out.locate_ = std::move(locate);
    out.admitted_ = std::move(admitted);
    return out;
}

bool FileScope::matches_any(const std::vector<PathPattern>& patterns, const std::filesystem::path& resolved) const {
    return std::any_of(patterns.begin(), patterns.end(), [&](const PathPattern& pattern) {
        // Without a locator, or when the base folder is unknown at this moment, the pattern
        // matches nothing; the locator is asked anew for every pattern on every check.
        auto base = locate_ ? locate_(pattern.base) : std::nullopt;
        if (!base) return false;
        // The base folder is resolved too: a data folder reached through a link still counts.
        auto folder = resolve_path(*base / pattern.below);
        if (!folder) return false;
        if (pattern.recursive) return inside(resolved, *folder, false);
        return resolved == *folder;
    });
}

platform::Result<std::filesystem::path> FileScope::authorize(const std::filesystem::path& path) const {
    auto resolved = resolve_path(path);
    // A path that cannot be resolved (relative, holding a NUL, looping links) is refused, with the
    // resolver's error kept as the cause.
    if (!resolved) return platform::fail(std::move(resolved.error()).add_context("path not allowed: " + path.string()));
    // Deny is tested first, so a denied path is refused even when an allow pattern or a dialog
    // admitted it.
    if (matches_any(deny_, *resolved)) return platform::fail("path not allowed: " + path.string());
    if (matches_any(allow_, *resolved) || (admitted_ && admitted_->contains(*resolved))) return resolved;
    return platform::fail("path not allowed: " + path.string());
}

} // namespace corvellan::shell
