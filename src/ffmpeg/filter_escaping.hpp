#pragma once

#include <string>
#include <string_view>

namespace corvellan::ffmpeg {

// The "-vf" argument that draws a subtitle file: subtitles='<path>' with the path escaped for both
// levels of FFmpeg's filter-graph syntax, so that every file name reaches the filter literally.
// Level one (the filter's option value) puts a backslash before "\", "'", ":" and "=" (a path
// holding "=" would otherwise be read as "option=value") and before white space at either end;
// level two (the graph) quotes the whole value, and closes the quote around each "'" to escape it.
//
// On Windows every backslash of the path first becomes "/", since there it only separates folders;
// elsewhere a backslash is part of a file name and is escaped like the other specials.
std::string subtitles_filter_windows(std::string_view srt_path);
std::string subtitles_filter_posix(std::string_view srt_path);
// The rule of the platform the program was built for.
std::string subtitles_filter(std::string_view srt_path);

} // namespace corvellan::ffmpeg
