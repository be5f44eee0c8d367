#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace corvellan::platform {

// Runs a program with an argument vector and waits for it to end. No shell is involved: each
// argument reaches the child whole. Standard input, output and error, the working folder and the
// environment are the caller's. The program path is used as it is (no search-path lookup).
//
// Answers the exit code (128 + the signal number when a signal ended the child), or the system's
// error text when the child cannot be started or waited for. There is no time limit.
Result<int> run_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace corvellan::platform
