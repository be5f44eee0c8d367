#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace corvellan::shell::updater::testing {

// A small tmpfs mounted over a scratch folder for one test, unmounted when it goes. Root's
// permission bits stop nothing, a mount does: a full device (its size) and a read-only one
// (`make_read_only`) are real to every user. Only root may mount; `mount` says why it could not.
class ScratchMount {
public:
    static std::optional<ScratchMount> mount(const std::filesystem::path& folder, std::size_t bytes,
                                             std::string& why_not) {
        if (::geteuid() != 0) {
            why_not = "only root can mount a file system for the test";
            return std::nullopt;
        }
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return std::nullopt;
        }
        return ScratchMount(folder);
    }

    ScratchMount(ScratchMount&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
    ScratchMount& operator=(ScratchMount&&) = delete;
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }

    [[nodiscard]] bool make_read_only() const {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    explicit ScratchMount(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

} // namespace corvellan::shell::updater::testing
