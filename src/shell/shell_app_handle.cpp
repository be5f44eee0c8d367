/*
 * Gives commands an application handle that sends events through a sink set later and derives its
 * data folder from the identifier.
 */
#include "shell/shell_app_handle.hpp"

#include "platform/os/known_folders.hpp"
#include "platform/os/paths.hpp"

namespace corvellan::shell {

ShellAppHandle::ShellAppHandle(std::string identifier) : identifier_(std::move(identifier)) {}

void ShellAppHandle::set_event_sink(std::shared_ptr<EventSink> sink) {
    const std::scoped_lock lock(mutex_);
    sink_ = std::move(sink);
}

platform::Result<void> ShellAppHandle::emit(std::string_view event, std::string payload_json) {
    std::shared_ptr<EventSink> sink;
    {
        const std::scoped_lock lock(mutex_);
        // The pointer is copied under the lock and the emit happens outside it, so a concurrent
        // set_event_sink never waits on an emit. The copy keeps the sink alive for the call.
        sink = sink_;
    }
    if (!sink) return platform::fail("event service unavailable");
    return sink->emit(event, std::move(payload_json));
}

platform::Result<std::filesystem::path> ShellAppHandle::app_data_dir() const {
    auto base = platform::local_data_dir();
    if (!base) return platform::propagate(base);
    return platform::join_path(*base, identifier_);
}

} // namespace corvellan::shell
