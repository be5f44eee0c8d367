#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <functional>

namespace corvellan::shell::updater {

// Tests the bytes about to be installed, at the path given.
using PackageCheck = std::function<platform::Result<void>(const std::filesystem::path&)>;

// Replaces the executable with the package so that nothing ever sees a partial program: the package
// is copied beside the executable under a temporary name, flushed, given the executable's
// permissions and checked, and only then renamed over it. Any failure leaves the executable as it
// was; a folder that cannot be written to fails with a text that says so.
platform::Result<void> install_package(const std::filesystem::path& package, const std::filesystem::path& executable,
                                       const PackageCheck& check);

} // namespace corvellan::shell::updater
