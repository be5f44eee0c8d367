#include "lib/commands.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/paths.hpp"

namespace corvellan::lib {

void check_ffmpeg_command(Call call, CommandEnvironment environment) {
    // The lock is held for the whole lookup so that concurrent callers find what the first one cached.
    auto cached = environment.state->ffmpeg_path.lock();
    bool found = false;
    if (*cached) {
        found = platform::path_exists(**cached);
    } else if (auto lookup = ffmpeg::find_ffmpeg(); !lookup) {
        call.responder.respond(std::unexpected("FFmpeg check failed: " + lookup.error().outermost()));
        return;
    } else if (*lookup) {
        *cached = std::move(**lookup);
        found = true;
    }
    call.responder.respond(found ? "true" : "false");
}

} // namespace corvellan::lib
