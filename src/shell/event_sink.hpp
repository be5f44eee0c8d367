#pragma once

#include "platform/error/error.hpp"

#include <string>
#include <string_view>

namespace corvellan::shell {

// Where `AppHandle::emit` delivers events: the event service that forwards them to the page's
// listeners. Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual platform::Result<void> emit(std::string_view event, std::string payload_json) = 0;
};

} // namespace corvellan::shell
