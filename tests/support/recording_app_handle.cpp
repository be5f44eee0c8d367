/*
 * Records emitted events under the mutex and answers the folder given at construction.
 */
#include "recording_app_handle.hpp"

namespace corvellan::testing {

platform::Result<void> RecordingAppHandle::emit(std::string_view event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
    return {};
}

// No lock is taken here because app_data_ is only set in the constructor.
platform::Result<std::filesystem::path> RecordingAppHandle::app_data_dir() const {
    if (!app_data_) return platform::fail("no application data folder in this test");
    return *app_data_;
}

// Returns a copy taken under the lock, so the caller's vector stays fixed while other threads go
// on emitting.
std::vector<RecordingAppHandle::Event> RecordingAppHandle::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

} // namespace corvellan::testing
