#pragma once

#include <chrono>
#include <stop_token>

namespace corvellan::groq {

// The waits between translation attempts, injectable so that tests follow the schedule without
// sleeping.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits for the duration; answers false, at once, when a stop is requested first.
    virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// Waits on a condition variable that a stop request wakes.
Sleeper& real_sleeper();

} // namespace corvellan::groq
