/*
 * Reads one environment variable through the C library and copies its value into a string that the
 * caller owns.
 */
#include "platform/os/environment.hpp"

#include <cstdlib>

namespace corvellan::platform {

std::optional<std::string> env_var(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace corvellan::platform
