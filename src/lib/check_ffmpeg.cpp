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
    if (!found) return failed("FFmpeg check failed: ", found.error());
    if (!*found) return "false";
    *cached = std::move(**found);
    return "true";
}

} // namespace

Answer check_ffmpeg_command(Call&, const CommandEnvironment& environment) {
    return check_under_lock(*environment.state);
}

} // namespace corvellan::lib
