/*
 * Provides a test AppHandle that stores every emitted event as a name and payload pair, guarded by
 * a mutex so that any thread may emit. events() hands back a snapshot, and app_data_dir answers
 * the optional folder, or a failure when none was given.
 */
#pragma once

#include "lib/contract/app_handle.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::testing {

// An AppHandle that records every event and answers a fixed application data folder.
class RecordingAppHandle final : public lib::AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload_json;
    };

    explicit RecordingAppHandle(std::optional<std::filesystem::path> app_data = std::nullopt)
        : app_data_(std::move(app_data)) {}

    platform::Result<void> emit(std::string_view event, std::string payload_json) override;
    [[nodiscard]] platform::Result<std::filesystem::path> app_data_dir() const override;

    [[nodiscard]] std::vector<Event> events() const;

private:
    std::optional<std::filesystem::path> app_data_;
    // Mutable so that the const events() can lock it.
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

} // namespace corvellan::testing
