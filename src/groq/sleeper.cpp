#include "groq/sleeper.hpp"

#include <condition_variable>
#include <mutex>

namespace corvellan::groq {
namespace {

class ConditionSleeper final : public Sleeper {
public:
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        // Nothing but a stop request ends the wait early.
        woken.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }
};

} // namespace

Sleeper& real_sleeper() {
    static ConditionSleeper sleeper;
    return sleeper;
}

} // namespace corvellan::groq
