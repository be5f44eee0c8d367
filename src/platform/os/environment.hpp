#pragma once

#include <optional>
#include <string>

namespace corvellan::platform {

// The value of an environment variable, read afresh at every call; nothing when it is not set.
std::optional<std::string> env_var(const std::string& name);

} // namespace corvellan::platform
