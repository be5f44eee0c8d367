#pragma once

#include "shell/acl/base_folders.hpp"
#include "shell/acl/grant.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace corvellan::shell {

// One item of the file allow list: a base folder, a fixed path below it, and whether the item
// covers everything inside that folder at any depth ("$VIDEO/**") or exactly that path.
struct PathPattern {
    BaseFolder base = BaseFolder::AppData;
    std::filesystem::path below;
    bool recursive = false;
};

// "$NAME", then "/segment" parts without wildcards, "." or "..", optionally ending in "/**".
platform::Result<PathPattern> parse_path_pattern(std::string_view text);

// The paths that a dialog admitted during this run (the user picked them), each exactly as it
// resolved when it was admitted. Shared by the dialog and file services; any thread.
class AdmittedPaths {
public:
    platform::Result<void> admit(const std::filesystem::path& path);
    [[nodiscard]] bool contains(const std::filesystem::path& resolved) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> paths_;
};

// What the file service may touch: the allow list of the grant and the admitted paths, minus the
// deny list. A path is resolved ("." and "..", symbolic links) before it is compared, and so are
// the base folders, so neither "$APPDATA/../x" nor a link inside an allowed folder that points
// outside it gets through.
class FileScope {
public:
    static platform::Result<FileScope> from(const ServiceScope* scope, BaseFolderLocator locate,
                                            std::shared_ptr<AdmittedPaths> admitted);

    // The resolved path, which the caller should use from then on, or the refusal.
    [[nodiscard]] platform::Result<std::filesystem::path> authorize(const std::filesystem::path& path) const;

    [[nodiscard]] const std::vector<PathPattern>& allowed_patterns() const { return allow_; }

private:
    [[nodiscard]] bool matches_any(const std::vector<PathPattern>& patterns,
                                   const std::filesystem::path& resolved) const;

    std::vector<PathPattern> allow_;
    std::vector<PathPattern> deny_;
    BaseFolderLocator locate_;
    std::shared_ptr<AdmittedPaths> admitted_;
};

} // namespace corvellan::shell
