#include "platform/os/local_time.hpp"

namespace corvellan::platform {

std::tm local_time(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // The reentrant form: command tasks name their job folders at the same time.
    localtime_r(&seconds, &local);
    return local;
}

} // namespace corvellan::platform
