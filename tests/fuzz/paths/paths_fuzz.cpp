// The path rules: the file scope test on a scratch tree full of links, the asset scheme's key for
// a request path, and the search-path splitters. A path that the scope admits really lies inside
// an allowed folder when the kernel itself resolves it (opening it, or creating it where it does
// not exist yet), it is the path the kernel reaches, and it never holds a NUL.

#include "fuzz_check.hpp"
#include "platform/os/paths.hpp"
#include "platform/text/utf8.hpp"
#include "shell/acl/file_scope.hpp"
#include "shell/asset_protocol.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using corvellan::fuzz::require;
namespace fs = std::filesystem;
namespace shell = corvellan::shell;

// data/app is the data folder; videos is reached through a link, as a home on another disk is.
struct ScratchTree {
    // Made canonical at 598, so paths built on it contain no links above the tree.
    fs::path root;
    // Holds videos, not videos-link, because the kernel reports where a link leads.
    std::array<fs::path, 2> allowed; // as the kernel resolves them
    // Optional, so the constructor can fill it only after FileScope::from succeeds.
    std::optional<shell::FileScope> scope;

    ScratchTree() {
        const fs::path shm("/dev/shm");
        std::string pattern =
            ((fs::is_directory(shm) ? shm : fs::temp_directory_path()) / "corvellan-paths-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder");
        // Canonical so that prefixes compare equal to the names that /proc/self/fd gives.
        root = fs::canonical(pattern);
        for (const char* folder : {"data/app/sub", "data/app-evil", "outside", "videos"})
            fs::create_directories(root / folder);
        std::ofstream(root / "outside/secret") << "secret";
        std::ofstream(root / "data/app/file.txt") << "file";
        // The links probe the scope. escape, file-link and create-outside lead outside;
        // create-inside is a dangling link that stays inside; self, up and sub/back wander and
        // come back; loop1 and loop2 form a cycle.
        fs::create_directory_symlink("../../outside", root / "data/app/escape");
        fs::create_symlink(root / "outside/secret", root / "data/app/file-link");
        fs::create_symlink("../../outside/new-file", root / "data/app/create-outside");
        fs::create_symlink("new-inside", root / "data/app/create-inside");
        fs::create_directory_symlink(".", root / "data/app/self");
        fs::create_directory_symlink("..", root / "data/app/up");
        fs::create_directory_symlink("../../app", root / "data/app/sub/back");
        // app-evil shares the prefix "app", so a plain string-prefix test would admit it;
        // strictly_inside appends "/" to guard against this.
        fs::create_directory_symlink("../app-evil", root / "data/app/to-evil");
        // Reaches an allowed folder by way of a folder that is not allowed.
        fs::create_directory_symlink(root / "videos", root / "outside/into-videos");
        fs::create_directory_symlink(root / "videos", root / "videos-link");
        fs::create_symlink("loop2", root / "data/app/loop1");
        fs::create_symlink("loop1", root / "data/app/loop2");
        allowed = {root / "data/app", root / "videos"};

        shell::ServiceScope grant;
        // Allows everything under the AppData and Video base folders, which the resolver below
        // maps into the tree.
        for (const char* path : {"$APPDATA/**", "$VIDEO/**"}) grant.allow.push_back({{"path", path}});
        const fs::path base = root;
        auto made = shell::FileScope::from(
            &grant,
            [base](shell::BaseFolder folder) -> std::optional<fs::path> {
                if (folder == shell::BaseFolder::AppData) return base / "data/app";
                // Video is given through the link, so the scope must follow links to find the real
                // folder.
                if (folder == shell::BaseFolder::Video) return base / "videos-link";
                return std::nullopt;
            },
            nullptr);
        require(made.has_value(), "the scope is made");
        scope = std::move(*made);
    }
    ~ScratchTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Requires at least one component after the folder: the folder itself fails, and
// "/r/data/app-evil/f" fails against "/r/data/app".
CORVELLAN_FUZZ_UNGUIDED bool strictly_inside(const std::string& path, const fs::path& folder) {
    const auto prefix = folder.string() + "/";
    return path.size() > prefix.size() && path.starts_with(prefix);
}

// readlink writes no terminating NUL, so the length returned bounds the string. The descriptor is
// closed before the check, so a failed read leaks nothing.
std::string path_of(int fd) {
    std::array<char, 4096> target{};
    const auto link = "/proc/self/fd/" + std::to_string(fd);
    const auto length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    ::close(fd);
    require(length > 0, "the kernel names an open file");
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// Where the kernel takes the path: the file it opens, or the one it creates where none is.
std::optional<std::string> kernel_resolution(const std::string& path) {
    // O_PATH follows links without needing read access; for an existing path, the kernel's own
    // resolution is what gets compared.
    if (const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC); fd >= 0) return path_of(fd);
    // Only a missing file leads to creation; errors such as ELOOP from loop1 give no answer.
    if (errno != ENOENT) return std::nullopt;
    // Without O_EXCL, O_CREAT follows a dangling final link: create-inside creates
    // data/app/new-inside. The file is unlinked afterwards, so the tree stays the same for later
    // inputs.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    auto created = path_of(fd);
    ::unlink(created.c_str());
    return created;
}

void check_scope(const ScratchTree& tree, const std::string& path) {
    const bool has_nul = path.find('\0') != std::string::npos;
    auto admitted = tree.scope->authorize(path);
    if (!admitted) return;
    // c_str would stop at the NUL, so the kernel would see a shorter path than the one admitted.
    require(!has_nul, "no path with a NUL is ever admitted");
    const auto kernel = kernel_resolution(path);
    if (!kernel) return; // nothing can be opened or created there
    require(strictly_inside(*kernel, tree.allowed[0]) || strictly_inside(*kernel, tree.allowed[1]),
            "an admitted path lies inside an allowed folder as the kernel resolves it");
    // Must match character for character, so authorize has to answer the fully resolved path.
    require(admitted->string() == *kernel, "the admitted path is the one the kernel reaches");
}

CORVELLAN_FUZZ_UNGUIDED void check_asset_key(std::string_view request) {
    const auto key = shell::asset_key_for_path(request);
    require(key.starts_with('/') && !key.ends_with('/'), "an asset key is absolute, without a trailing slash");
    require(key.find("//") == std::string::npos && key.find("/./") == std::string::npos && !key.ends_with("/."),
            "an asset key holds no empty or \".\" component");
    require(corvellan::platform::is_valid_utf8(key), "an asset key is UTF-8");
    // Applying the function again to a key without '%' must give the key back unchanged; keys
    // holding '%' are left out of this check.
    if (key.find('%') == std::string::npos) require(shell::asset_key_for_path(key) == key, "a key is its own key");
}

CORVELLAN_FUZZ_UNGUIDED void check_splitters(std::string_view value) {
    namespace platform = corvellan::platform;
    const auto posix = platform::split_search_path_posix(value);
    std::string joined;
    std::size_t colons = 0;
    for (char c : value) colons += c == ':';
    // "a::b" gives "a", ".", "b", and an empty value gives the single entry ".".
    require(posix.size() == colons + 1, "a POSIX search path has one entry more than colons");
    for (std::size_t i = 0, start = 0; i < posix.size(); ++i) {
        // When find gives npos, min makes the last entry run to the end of the value.
        const auto end = std::min(value.find(':', start), value.size());
        const auto written = value.substr(start, end - start);
        require(posix[i] == (written.empty() ? "." : written), "each entry as written, an empty one as \".\"");
        start = end + 1;
    }

    const auto windows = platform::split_search_path_windows(value);
    std::string unquoted;
    std::size_t separators = 0;
    bool quoted = false;
    // The model: each quote toggles quoting and is dropped, an unquoted ';' separates entries, and
    // everything else is kept. "\"a;b\";c" has one separator and the characters "a;bc".
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            ++separators;
        } else {
            unquoted += c;
        }
    }
    require(windows.size() == separators + 1, "a Windows search path has one entry more than unquoted semicolons");
    for (const auto& entry : windows) {
        require(entry.find('"') == std::string::npos, "quotes never reach an entry");
        joined += entry;
    }
    // Compares content only; the count check above pins the number of entries.
    require(joined == unquoted, "the entries hold every other character, in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the tree is built once per process and its destructor removes it at exit.
    static const ScratchTree tree;
    if (size == 0) return 0;
    const auto text = corvellan::fuzz::as_text({data + 1, size - 1});
    // The first byte says where the path starts: in the data folder, at the tree's root, as written.
    std::string path;
    // Case 2 starts under videos-link, so the path begins behind a link; the default leaves the
    // text as written, relative or absolute.
    switch (data[0] % 4) {
    case 0:
        path = (tree.root / "data/app").string() + "/";
        break;
    case 1:
        path = tree.root.string() + "/";
        break;
    case 2:
        path = (tree.root / "videos-link").string() + "/";
        break;
    default:
        break;
    }
    path += text;
    check_scope(tree, path);
    // The same bytes, without the prefix, also feed the asset key and the splitters.
    check_asset_key(text);
    check_splitters(text);
    return 0;
}
