#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <functional>

namespace corvellan::shell::updater {

// Tests the bytes about to be installed, at the path given.
using PackageCheck = std::function<platform::Result<void>(const std::filesystem::path&)>;

// Fails when this user cannot replace the executable (through links, the file that runs): its
// folder takes no new file (permissions, a read-only mount) or the file itself cannot be replaced
// (immutable). Such a copy was installed by the system (a package in /usr/bin), whose package
// manager updates it, and the failure says so. Leaves nothing behind.
platform::Result<void> require_replaceable(const std::filesystem::path& executable);

// Replaces the executable with the package so that nothing ever sees a partial program: the package
// is copied beside the executable under a temporary name, flushed, given the executable's
// permissions and checked, and only then renamed over it. Any failure leaves the executable as it
// was; a copy that cannot be replaced fails as `require_replaceable` does.
platform::Result<void> install_package(const std::filesystem::path& package, const std::filesystem::path& executable,
                                       const PackageCheck& check);

} // namespace corvellan::shell::updater
