#pragma once

#include "platform/error/error.hpp"

#include <string>
#include <string_view>

namespace corvellan::shell::updater {

// The error with "<prefix><its outermost message>" as its new outermost message, which is what a
// call answers: the step that failed, then why.
inline platform::Error prefixed(platform::Error error, std::string_view prefix) {
    std::string text = std::string(prefix) + error.outermost();
    return std::move(error).add_context(std::move(text));
}

} // namespace corvellan::shell::updater
