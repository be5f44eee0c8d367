#pragma once

#include "lib/contract/command.hpp"
#include "platform/error/error.hpp"

#include <string>
#include <string_view>

namespace corvellan::shell {

inline lib::Answer null_answer() { return std::string("null"); }

// A failed step as the page sees it: the outermost message.
using lib::failed;

// The answer to an operation name that the grant let through but the service does not have.
inline lib::Answer unknown_operation(std::string_view service, std::string_view command) {
    return std::unexpected("Command plugin:" + std::string(service) + "|" + std::string(command) + " not found");
}

// "unknown resource id 7": the page used an id that was closed, never given, or given for
// another kind of resource.
inline std::string unknown_resource_text(std::uint64_t rid) { return "unknown resource id " + std::to_string(rid); }

} // namespace corvellan::shell
