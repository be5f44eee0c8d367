#pragma once

#include <string>
#include <string_view>

namespace corvellan::subtitles {

// A wrapped cue text made safe for its file. A blank line inside a cue ends the cue in both
// formats, so empty and white-space-only lines are dropped; CR and CRLF count as line breaks
// (WebVTT readers take them so) and come out as LF. In SRT, "-->" is written "->": a line holding
// it would be read as a new cue's timing. WebVTT reads "&", "<" and ">" as markup
// ("<" opens a tag, "-->" ends the timing), so there they are written as character references.
std::string srt_cue_text(std::string_view wrapped);
std::string vtt_cue_text(std::string_view wrapped);

} // namespace corvellan::subtitles
