#include "lib/commands.hpp"

#include "ffmpeg/lookup.hpp"
#include "platform/os/paths.hpp"

namespace corvellan::lib {
namespace {

// The lock is held for the whole lookup, so that a concurrent caller waits and then finds what this
// one cached. A cached path stays cached even when its file has gone.
Answer check_under_lock(AppState& state) {
    auto cached = state.ffmpeg_path.lock();
    if (*cached) return platform::path_exists(**cached) ? "true" : "false";
    auto found = ffmpeg::find_ffmpeg();
    if (!found) return std::unexpected("FFmpeg check failed: " + found.error().outermost());
    if (!*found) return "false";
    *cached = std::move(**found);
    return "true";
}

} // namespace

void check_ffmpeg_command(Call call, CommandEnvironment environment) {
    auto answer = check_under_lock(*environment.state);
    call.responder.respond(std::move(answer));
}

} // namespace corvellan::lib
