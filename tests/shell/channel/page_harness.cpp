#include "page_harness.hpp"

#include <boost/json/parse.hpp>

#include <stdexcept>

namespace corvellan::shell::testing {

UiPoster UiQueue::poster() {
    // The lambda holds this, so the queue must outlive every poster it hands out.
    return [this](std::move_only_function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    };
}

void UiQueue::drain() {
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            // The task is taken out under the lock but run after the lock is released, so a task
            // that posts more work does not block on the mutex.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

std::size_t UiQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

boost::json::object envelope_of(const std::string& script) {
    // window.dispatchEvent(new CustomEvent("corvellan:ipc",{detail:"<envelope as a JSON string>"}));
    const std::string prefix = R"(window.dispatchEvent(new CustomEvent("corvellan:ipc",{detail:)";
    const std::string suffix = "}));";
    if (!script.starts_with(prefix) || !script.ends_with(suffix))
        throw std::runtime_error("not a page script: " + script);
    const auto literal = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    // The detail is a JSON string literal, so it is parsed once to get the envelope text and again
    // as an object; as_string and as_object throw on any other shape.
    const auto text = boost::json::parse(literal).as_string();
    // As deep as the page's own reader takes it.
    boost::json::parse_options options;
    options.max_depth = 1024;
    return boost::json::parse(text, {}, options).as_object();
}

} // namespace corvellan::shell::testing
