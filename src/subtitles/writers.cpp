/*
 * Writes translated segments to disk as SRT or WebVTT cue files. For each segment, cue_timing
 * turns its start and end into a timing line through format_cue_time, and the French text is
 * wrapped by wrap_subtitle_text before srt_cue_text or vtt_cue_text adapts it to the format. The
 * pieces of each cue are written in order, and the first failed write ends the call with that
 * write's error.
 */
#include "subtitles/writers.hpp"

#include "subtitles/cue_text.hpp"
#include "subtitles/cue_time.hpp"
#include "subtitles/wrap.hpp"

#include "platform/os/files.hpp"

#include <string_view>
#include <utility>

namespace corvellan::subtitles {
namespace {

// Builds "start --> end" plus a newline; with ',' a segment from 2.3 s to 4 s gives "00:00:02,299
// --> 00:00:04,000".
std::string cue_timing(const types::TranslatedSegment& segment, char separator) {
    std::string out = format_cue_time(segment.start, separator);
    out += " --> ";
    out += format_cue_time(segment.end, separator);
    out += '\n';
    return out;
}

} // namespace

platform::Result<void> write_srt(const std::vector<types::TranslatedSegment>& segments,
                                 const std::filesystem::path& path) {
    auto file = platform::with_context(platform::OutputFile::create(path), "Failed to create SRT file");
    if (!file) return platform::propagate(file);
    // Starts at 0 and is incremented before use, so the first cue is numbered 1.
    std::size_t number = 0;
    for (const auto& segment : segments) {
        const std::string counter = std::to_string(++number) + '\n';
        const std::string timing = cue_timing(segment, ',');
        // The two newlines end the text and leave the blank line that separates cues, so the last
        // cue is followed by one as well.
        const std::string text = srt_cue_text(wrap_subtitle_text(segment.text_fr)) + "\n\n";
        for (std::string_view piece : {std::string_view(counter), std::string_view(timing), std::string_view(text)})
            if (auto written = file->write(piece); !written) return written;
    }
    // An empty result means every piece was written.
    return {};
}

platform::Result<void> write_vtt(const std::vector<types::TranslatedSegment>& segments,
                                 const std::filesystem::path& path) {
    auto file = platform::with_context(platform::OutputFile::create(path), "Failed to create VTT file");
    if (!file) return platform::propagate(file);
    // The header comes before any cue, so an empty segment list still gives a file that holds only
    // the header.
    if (auto written = file->write("WEBVTT\n\n"); !written) return written;
    for (const auto& segment : segments) {
        const std::string timing = cue_timing(segment, '.');
        const std::string text = vtt_cue_text(wrap_subtitle_text(segment.text_fr)) + "\n\n";
        for (std::string_view piece : {std::string_view(timing), std::string_view(text)})
            if (auto written = file->write(piece); !written) return written;
    }
    return {};
}

} // namespace corvellan::subtitles
