#include "lib/commands.hpp"

#include "ffmpeg/remove.hpp"

namespace corvellan::lib {

Answer uninstall_ffmpeg_command(Call&, const CommandEnvironment& environment) {
    // Forgotten first and whatever follows: even a failed removal leaves nothing cached.
    environment.state->ffmpeg_path.lock()->reset();
    auto removed = ffmpeg::remove_installed_ffmpeg();
    if (!removed) return failed("FFmpeg uninstall failed: ", removed.error());
    return "null";
}

} // namespace corvellan::lib
