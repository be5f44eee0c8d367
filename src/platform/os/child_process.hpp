#pragma once

#include "platform/error/error.hpp"

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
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

// Starts a program the same way without waiting for it: the child lives on by itself (a program
// that starts its own successor). `argv0` is the name the child sees as its argument zero; the
// program path when empty. Fails when the child cannot be started.
Result<void> start_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::string_view argv0 = {});

} // namespace corvellan::platform
