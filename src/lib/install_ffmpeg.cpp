#include "lib/commands.hpp"

#include "ffmpeg/install.hpp"

namespace corvellan::lib {

Answer install_ffmpeg_command(Call&, const CommandEnvironment& environment) {
    auto path = ffmpeg::provision_ffmpeg({.url = environment.settings.ffmpeg_download_url,
                                          .digest = environment.settings.ffmpeg_archive_digest,
                                          .stop = environment.stop});
    if (!path) return failed("FFmpeg install failed: ", path.error());
    {
        // The event goes out under the lock, so that a listener that checks right away finds the path.
        auto cached = environment.state->ffmpeg_path.lock();
        *cached = std::move(*path);
        // A listener that cannot be reached does not undo the installation.
        (void)environment.app->emit("ffmpeg-installed", "null");
    }
    return "null";
}

} // namespace corvellan::lib
