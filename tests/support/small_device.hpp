#pragma once

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace corvellan::testing {

// A tmpfs of a few pages mounted over a folder for one test, so that a full or read-only device is
// met for real, as users meet it: root's permission bits stop nothing, a mount does. Mounting takes root; `mount` answers why it could not, for the test's
// skip message. Goes before the folder it is mounted on (declare it after that folder's owner).
class SmallDevice {
public:
    static std::expected<SmallDevice, std::string> mount(const std::filesystem::path& folder, std::size_t bytes) {
        if (::geteuid() != 0) return std::unexpected("not running as root, so no small tmpfs can be mounted");
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::unexpected(std::string("a small tmpfs cannot be mounted here: ") + std::strerror(errno));
        return SmallDevice(folder);
    }

    SmallDevice(SmallDevice&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
    SmallDevice& operator=(SmallDevice&&) = delete;
    SmallDevice(const SmallDevice&) = delete;
    SmallDevice& operator=(const SmallDevice&) = delete;
    ~SmallDevice() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }

    // Writes one file that takes every byte left on the device.
    void fill(const std::string& name) const {
        std::ofstream out(folder_ / name, std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }

    // Remounts the device read-only: refused to every user, root included.
    [[nodiscard]] bool make_read_only() const {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    explicit SmallDevice(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

} // namespace corvellan::testing
