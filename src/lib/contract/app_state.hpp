#pragma once

#include "platform/threads/guarded.hpp"

#include <filesystem>
#include <optional>

namespace corvellan::lib {

// The one managed record: the cached location of the FFmpeg executable. Its lock is held only to
// look up, copy or replace the path (and by check_ffmpeg for its lookup), never across a download,
// an FFmpeg run or a request.
struct AppState {
    platform::Guarded<std::optional<std::filesystem::path>> ffmpeg_path;
};

} // namespace corvellan::lib
