#pragma once

#include <string>

namespace corvellan::subtitles {

// "HH:MM:SS" + separator + "mmm" for a time in seconds: "," for SRT, "." for WebVTT. Each field is
// computed from the time on its own and truncated; wider values are written in full.
std::string format_cue_time(double seconds, char separator);

} // namespace corvellan::subtitles
