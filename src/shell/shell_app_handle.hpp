#pragma once

#include "lib/contract/app_handle.hpp"
#include "shell/event_sink.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace corvellan::shell {

// What the commands see of the application: events go to the event sink once the shell has one,
// the data folder follows from the identifier.
class ShellAppHandle final : public lib::AppHandle {
public:
    explicit ShellAppHandle(std::string identifier);

    // Set once the event service exists; until then emitting fails.
    void set_event_sink(std::shared_ptr<EventSink> sink);

    platform::Result<void> emit(std::string_view event, std::string payload_json) override;
    // The per-user data folder joined with the identifier, read afresh at every call.
    [[nodiscard]] platform::Result<std::filesystem::path> app_data_dir() const override;

private:
    std::string identifier_;
    mutable std::mutex mutex_;
    std::shared_ptr<EventSink> sink_;
};

} // namespace corvellan::shell
