#pragma once

#include "file_tree.hpp"
#include "small_device.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::testing {

// What another program, or the user, can leave where a service reads or writes a file.
enum class HostileState {
    Folder,
    Pipe,
    Socket,
    // A link to a file outside the file allow list.
    LinkOutOfScope,
    // A link inside the data folder to a file that is not there.
    DanglingLink,
    // A file that the caller may not read (the calls are then made without the super-user's rights).
    Unreadable,
    Empty,
    // A file with content on a device with no byte left.
    FullDevice,
};

// A `FileTree` in which a state can be left at a path, and which tells whether the tree is still
// exactly what it was.
class HostileDisk : public FileTree {
protected:
    HostileDisk() = default;
    ~HostileDisk() override;

    // The folder inside "data" on which a small device, full to its last byte, is mounted.
    static constexpr std::string_view full_folder = "data/full";
    // Mounts it (that takes the super-user); why not, when that is not possible here.
    std::string mount_full_device();

    // Leaves `state` at `relative`, inside "data" (inside `full_folder`, mounted first, for
    // FullDevice), and gives its path. A file's content is `content`.
    std::filesystem::path leave(HostileState state, const std::filesystem::path& relative, std::string_view content);
    // Where the dangling link points.
    [[nodiscard]] std::filesystem::path dangling_target() const { return at("data/nowhere.json"); }
    // The file outside the allow list that the out-of-scope link points to.
    [[nodiscard]] std::filesystem::path outside_file() const { return at("outside/secret.json"); }

    // Every entry of the tree: its kind, permissions, bytes or link target.
    [[nodiscard]] std::map<std::string, std::string> snapshot() const;

    // A call of the service under test that must be answered within seconds; a missing answer is a
    // test failure and comes back as an error saying so. Made without the super-user's rights for
    // the Unreadable state.
    lib::Answer call_in(HostileState state, std::string_view command, const std::string& arguments);

private:
    std::vector<std::filesystem::path> pipes_;
    std::optional<SmallDevice> device_;
};

// The test's name of a state.
std::string_view name_of(HostileState state);

} // namespace corvellan::testing
