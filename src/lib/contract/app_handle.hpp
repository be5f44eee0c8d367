#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvellan::lib {

// What the commands may ask of the application around them. The desktop shell implements it;
// tests pass a recording fake.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends an event with an already written JSON payload to every listener. Callable from any thread.
    virtual platform::Result<void> emit(std::string_view event, std::string payload_json) = 0;
    // The application data folder: the per-user data folder joined with the application identifier.
    [[nodiscard]] virtual platform::Result<std::filesystem::path> app_data_dir() const = 0;
};

} // namespace corvellan::lib
