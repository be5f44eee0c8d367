#pragma once

#include "platform/error/error.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace corvellan::shell {

// Runs `body` on a new thread with a stack of `stack_size` bytes, named `name` (cut to the
// system's 15 characters), and waits for it to end. Fails with the system's reason when the
// thread cannot be created; `body` has then not run.
platform::Result<void> run_on_new_thread(const std::string& name, std::size_t stack_size,
                                         std::move_only_function<void()> body);

} // namespace corvellan::shell
