#pragma once

#include "lib/contract/command.hpp"

namespace corvellan::lib {

// The command bodies. Each runs inside its own task, reads its arguments from the call and returns
// its answer; the dispatcher hands it to the call's responder.
Answer check_ffmpeg_command(Call& call, const CommandEnvironment& environment);
Answer install_ffmpeg_command(Call& call, const CommandEnvironment& environment);
Answer uninstall_ffmpeg_command(Call& call, const CommandEnvironment& environment);
Answer validate_api_key_command(Call& call, const CommandEnvironment& environment);
Answer process_video_command(Call& call, const CommandEnvironment& environment);

} // namespace corvellan::lib
