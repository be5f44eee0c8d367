#pragma once

#include "lib/contract/command.hpp"

namespace corvellan::lib {

// The command bodies. Each runs inside its own task, reads its arguments from the call and
// answers the call itself, exactly once.
void check_ffmpeg_command(Call call, CommandEnvironment environment);
void install_ffmpeg_command(Call call, CommandEnvironment environment);
void uninstall_ffmpeg_command(Call call, CommandEnvironment environment);
void validate_api_key_command(Call call, CommandEnvironment environment);
void process_video_command(Call call, CommandEnvironment environment);

} // namespace corvellan::lib
