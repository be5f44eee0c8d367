#pragma once

#include <chrono>
#include <ctime>

namespace corvellan::platform {

// The calendar fields of a moment in the user's local time zone.
[[nodiscard]] std::tm local_time(std::chrono::system_clock::time_point moment);

} // namespace corvellan::platform
