/*
 * Captures the log lines of one target through the log's process-wide test capture. The
 * constructor installs a callback bound to this object, and the destructor removes it, so it is
 * never called after the object is gone.
 */
#include "target_log.hpp"

namespace corvellan::testing {

TargetLog::TargetLog(std::string_view target) : target_(target) {
    // Lines from other targets are dropped before locking, so only this target's lines are stored.
    log::set_capture_for_tests([this](log::Level level, std::string_view from, std::string_view message) {
        if (from != target_) return;
        std::lock_guard lock(mutex_);
        lines_.emplace_back(level, message);
    });
}

TargetLog::~TargetLog() { log::set_capture_for_tests({}); }

std::vector<std::string> TargetLog::lines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The level is dropped and the order of logging is kept.
    for (const auto& [level, line] : lines_) out.push_back(line);
    return out;
}

std::vector<std::string> TargetLog::lines_at(log::Level level) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [at, line] : lines_) {
        if (at == level) out.push_back(line);
    }
    return out;
}

} // namespace corvellan::testing
