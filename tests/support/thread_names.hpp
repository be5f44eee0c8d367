#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace corvellan::testing {

// How many threads of this process carry `name` (as the system keeps it: 15 characters at most).
inline std::size_t threads_named(std::string_view name) {
    std::size_t count = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread that ended while the folder was read has no name to read.
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

} // namespace corvellan::testing
