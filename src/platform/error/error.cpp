#include "platform/error/error.hpp"

#include <iterator>

namespace corvellan::platform {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::from_system(std::error_code code) {
    Error error(code.message());
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        error.errno_value_ = code.value();
    return error;
}

// The generic category's text is strerror's, without its thread-safety problem.
Error Error::from_errno(int errno_value) {
    Error error(std::generic_category().message(errno_value));
    error.errno_value_ = errno_value;
    return error;
}

Error& Error::add_context(std::string text) & {
    chain_.push_back(std::move(text));
    return *this;
}

Error&& Error::add_context(std::string text) && {
    chain_.push_back(std::move(text));
    return std::move(*this);
}

namespace {

// From the outermost text of `first..last` (a reverse range) down to the root.
template <class Iterator> std::string join_outward_in(Iterator first, Iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (!out.empty()) out += ": ";
        out += *it;
    }
    return out;
}

} // namespace

std::string Error::describe() const { return join_outward_in(chain_.rbegin(), chain_.rend()); }

std::string Error::describe_causes() const { return join_outward_in(std::next(chain_.rbegin()), chain_.rend()); }

} // namespace corvellan::platform
