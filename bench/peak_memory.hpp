#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace corvellan::bench {

// This process's peak resident memory so far (the "VmHWM" of /proc/self/status), in KiB.
inline long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

} // namespace corvellan::bench
