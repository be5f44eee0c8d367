#pragma once

#include "shell/events/event_service.hpp"
#include "shell/ipc/page_channel.hpp"

#include <boost/json/value.hpp>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace corvellan::shell::testing {

// Stands in for the UI thread: posted work waits in a queue until the test runs it.
class UiQueue {
public:
    UiPoster poster();
    // Runs queued work, including work queued while running, until none is left.
    void drain();
    [[nodiscard]] std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::move_only_function<void()>> tasks_;
};

// The envelope that one page script hands to the page, parsed back.
boost::json::object envelope_of(const std::string& script);

} // namespace corvellan::shell::testing
