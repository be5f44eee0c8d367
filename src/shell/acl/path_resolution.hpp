#pragma once

#include "platform/error/error.hpp"

#include <filesystem>

namespace corvellan::shell {

// Resolves an absolute path the way the system walks it when a file is opened: "." and ".." and
// every symbolic link among the components that exist are resolved; a component that does not
// exist (a file about to be created) is kept as written, and a ".." after it steps back to the
// folder before it, where resolving goes on. The result is absolute and free of "." and "..", so
// comparing it component by component with a resolved folder tells whether it lies inside.
// Fails for a relative path, a path holding a NUL byte, a symbolic-link loop, or a component whose kind cannot be read.
platform::Result<std::filesystem::path> resolve_path(const std::filesystem::path& path);

} // namespace corvellan::shell
