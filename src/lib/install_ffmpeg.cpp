#include "lib/commands.hpp"

#include "ffmpeg/install.hpp"

namespace corvellan::lib {

void install_ffmpeg_command(Call call, CommandEnvironment environment) {
    auto path = ffmpeg::provision_ffmpeg({.stop = environment.stop});
    if (!path) {
        call.responder.respond(std::unexpected("FFmpeg install failed: " + path.error().outermost()));
        return;
    }
    {
        // The event goes out under the lock, so that a listener that checks right away finds the path.
        auto cached = environment.state->ffmpeg_path.lock();
        *cached = std::move(*path);
        // A listener that cannot be reached does not undo the installation.
        (void)environment.app->emit("ffmpeg-installed", "null");
    }
    call.responder.respond("null");
}

} // namespace corvellan::lib
