#include "platform/error/error.hpp"

namespace corvellan::platform {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::from_system(std::error_code code) { return Error(code.message()); }

// The generic category's text is strerror's, without its thread-safety problem.
Error Error::from_errno(int errno_value) { return Error(std::generic_category().message(errno_value)); }

Error& Error::add_context(std::string text) & {
    chain_.push_back(std::move(text));
    return *this;
}

Error&& Error::add_context(std::string text) && {
    chain_.push_back(std::move(text));
    return std::move(*this);
}

std::string Error::describe() const {
    std::string out;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        if (!out.empty()) out += ": ";
        out += *it;
    }
    return out;
}

} // namespace corvellan::platform
