#pragma once

#include "platform/error.hpp"

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace corvellan::platform {

// Runs a program with an argument vector and waits for it to end. No shell is involved: each
// argument reaches the child whole. Standard input, output and error, the working folder and the
// environment are the caller's. The program path is used as it is (no search-path lookup).
//
// Answers the exit code (128 + the signal number when a signal ended the child), or the system's
// error text when the child cannot be started or waited for. There is no time limit, but a stop
// request ends the child: SIGTERM at once, SIGKILL when it is still there after
// `child_stop_grace`; it is reaped either way, and the exit code of that end is answered.
Result<int> run_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              std::stop_token stop = {});

inline constexpr std::chrono::milliseconds child_stop_grace{1000};

} // namespace corvellan::platform
