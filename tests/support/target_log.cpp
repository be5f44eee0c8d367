#include "target_log.hpp"

#include "platform/log/log.hpp"

namespace corvellan::testing {

TargetLog::TargetLog(std::string_view target) : target_(target) {
    log::set_capture_for_tests([this](log::Level, std::string_view from, std::string_view message) {
        if (from != target_) return;
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    });
}

TargetLog::~TargetLog() { log::set_capture_for_tests({}); }

std::vector<std::string> TargetLog::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

} // namespace corvellan::testing
