/*
 * Serialises the record types to JSON through the platform JSON writer, with keys in a fixed
 * order. ProcessingResult writes its segments by passing its own writer to each segment's
 * write_json.
 */
#include "types/records.hpp"

#include "platform/json/json_writer.hpp"

namespace corvellan::types {

void TranslatedSegment::write_json(platform::json::Writer& out) const {
    out.begin_object();
    out.key("start").number(start);
    out.key("end").number(end);
    out.key("text_en").string(text_en);
    out.key("text_fr").string(text_fr);
    out.end_object();
}

std::string ProcessingProgress::to_json() const {
    platform::json::Writer out;
    out.begin_object();
    out.key("stage").string(stage);
    // The uint8_t is written as an unsigned number, not as a character.
    out.key("progress").unsigned_integer(progress);
    out.key("message").string(message);
    out.end_object();
    return out.take();
}

// Rvalue-qualified, so it can only be called on a temporary or on an object passed through
// std::move.
std::string ProcessingResult::to_json() && {
    platform::json::Writer out;
    out.begin_object();
    out.key("srt_path").optional_string(srt_path);
    out.key("vtt_path").optional_string(vtt_path);
    out.key("video_path").optional_string(video_path);
    out.key("segments").begin_array();
    for (const auto& segment : segments) segment.write_json(out);
    out.end_array();
    out.end_object();
    return out.take();
}

// The size constructor makes each slot an empty optional.
TranslationSlots make_translation_slots(std::size_t segment_count) { return TranslationSlots(segment_count); }

} // namespace corvellan::types
