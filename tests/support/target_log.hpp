#pragma once

#include "platform/log/log.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvellan::testing {

// Records the messages logged to one target while it lives; the log's capture is process-wide, so
// only one may live at a time.
class TargetLog {
public:
    explicit TargetLog(std::string_view target);
    ~TargetLog();
    TargetLog(const TargetLog&) = delete;
    TargetLog& operator=(const TargetLog&) = delete;

    // At every level.
    std::vector<std::string> lines();
    // At this level only.
    std::vector<std::string> lines_at(log::Level level);

private:
    std::string target_;
    std::mutex mutex_;
    std::vector<std::pair<log::Level, std::string>> lines_;
};

} // namespace corvellan::testing
