/*
 * Builds the shared fixture's scratch tree and file scope, and reads folders and files back for
 * the tests' checks. The constructor maps the application data and Downloads base folders onto
 * "data" and "downloads", allows everything below them, and stores the scope that each fixture's
 * service receives. WithoutSuperUserRights changes the effective user only while it lives.
 */
#include "file_tree.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace corvellan::testing {

namespace stdfs = std::filesystem;

FileTree::FileTree() {
    scratch_.make_folder("data");
    scratch_.make_folder("downloads");
    scratch_.make_folder("outside");
    shell::ServiceScope allow;
    allow.allow.push_back({{"path", "$APPDATA/**"}});
    allow.allow.push_back({{"path", "$DOWNLOAD/**"}});
    const stdfs::path root = scratch_.path();
    // The scope is built with admitted_, so a path admitted after construction is let through
    // without rebuilding the scope or the service.
    auto scope = shell::FileScope::from(
        &allow,
        [root](shell::BaseFolder folder) -> std::optional<stdfs::path> {
            if (folder == shell::BaseFolder::AppData) return root / "data";
            if (folder == shell::BaseFolder::Download) return root / "downloads";
            return std::nullopt;
        },
        admitted_);
    // If the scope cannot be built, the fixture stops with the error's text before any test runs.
    if (!scope) throw std::runtime_error(scope.error().describe());
    scope_ = std::make_shared<const shell::FileScope>(std::move(*scope));
}

std::vector<std::string> FileTree::names_in(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no order, so tests can compare with a fixed list.
    std::ranges::sort(names);
    return names;
}

std::string FileTree::content_of(const stdfs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

WithoutSuperUserRights::WithoutSuperUserRights() {
    if (::geteuid() != 0) return;
    // The "nobody" account's number; any account without the right to override permissions serves.
    if (::seteuid(65534) != 0) throw std::runtime_error("cannot give up the super-user's rights");
    dropped_ = true;
}

WithoutSuperUserRights::~WithoutSuperUserRights() {
    // If the rights cannot be taken back, the process stops rather than running later tests as
    // another user.
    if (dropped_ && ::seteuid(0) != 0) std::abort();
}

} // namespace corvellan::testing
