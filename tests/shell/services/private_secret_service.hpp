#pragma once

#include "scoped_environment.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::testing {

// A private D-Bus session for one test program, in a folder of its own that also serves as HOME,
// the XDG folders and the temporary folder of the program and of everything started on the bus.
// With `secrets`, gnome-keyring's Secret Service runs on it with a login keyring unlocked by a
// test password. The program's environment points at all of it while it lives.
class PrivateSecretService {
public:
    enum class Secrets { Running, Absent };

    explicit PrivateSecretService(Secrets secrets);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Home, XDG and temporary folders are all below it.
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    // Every file below the root whose bytes hold `text`.
    [[nodiscard]] std::vector<std::filesystem::path> files_holding(std::string_view text) const;

private:
    std::filesystem::path root_;
    ScopedEnvironment environment_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
};

} // namespace corvellan::testing
