#pragma once

#include "platform/os/child_process.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvellan::testing {

// Runs a tool that a test needs (openssl, minisign) with its arguments, no shell in between, and
// throws when it fails: the test cannot go on without what it makes.
inline void run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto code = platform::run_child_process(program, arguments);
    if (!code || *code != 0)
        throw std::runtime_error(program.filename().string() + " " + arguments.front() + " failed");
}

} // namespace corvellan::testing
