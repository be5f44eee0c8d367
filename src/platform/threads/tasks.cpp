#include "platform/threads/tasks.hpp"

#include <system_error>
#include <thread>

namespace corvellan::platform {

Result<void> spawn_detached(std::move_only_function<void()> task) {
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& e) {
        return fail(Error::from_system(e.code()).add_context("Failed to start a task"));
    }
    return {};
}

} // namespace corvellan::platform
