#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace corvellan::shell::process {

// How this process was started: the executable's path (followed to the file at start, so that a
// newer program installed there by an update is the one started again), the name it was called
// by and its arguments.
struct LaunchCommand {
    std::filesystem::path executable;
    std::string argv0;
    std::vector<std::string> arguments;
};

// Read from the system (/proc/self/exe and /proc/self/cmdline on Linux).
platform::Result<LaunchCommand> current_launch_command();

// Starts `command` once this process ends the normal way (returning from `main` or `std::exit`),
// after everything that runs before the end; asked again, the last command wins. A start that
// fails is written to standard error.
void relaunch_at_exit(LaunchCommand command);

// Starts the command that `relaunch_at_exit` was given now, if any, and forgets it. For an end
// that bypasses the exit handlers (`std::_Exit` when command tasks did not stop in time); the
// normal end calls it by itself.
void relaunch_if_requested();

} // namespace corvellan::shell::process
