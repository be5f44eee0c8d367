#include "lib/commands.hpp"

#include "ffmpeg/remove.hpp"

namespace corvellan::lib {

void uninstall_ffmpeg_command(Call call, CommandEnvironment environment) {
    // Forgotten first and whatever follows: even a failed removal leaves nothing cached.
    environment.state->ffmpeg_path.lock()->reset();
    auto removed = ffmpeg::remove_installed_ffmpeg();
    if (!removed) {
        call.responder.respond(std::unexpected("FFmpeg uninstall failed: " + removed.error().outermost()));
        return;
    }
    call.responder.respond("null");
}

} // namespace corvellan::lib
