#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::platform::json {
class Writer;
}

namespace corvellan::types {

// One subtitle cue in both languages.
struct TranslatedSegment {
    double start = 0.0;
    double end = 0.0;
    std::string text_en;
    std::string text_fr;

    void write_json(platform::json::Writer& out) const;
    friend bool operator==(const TranslatedSegment&, const TranslatedSegment&) = default;
};

// The payload of the event "processing-stage".
struct ProcessingProgress {
    std::string stage;
    std::uint8_t progress = 0;
    std::string message;

    [[nodiscard]] std::string to_json() const;
};

// The success answer of process_video.
struct ProcessingResult {
    std::optional<std::string> srt_path;
    std::optional<std::string> vtt_path;
    std::optional<std::string> video_path;
    std::vector<TranslatedSegment> segments;

    // Takes the record over: it is not used after its answer is written.
    [[nodiscard]] std::string to_json() &&;
};

using TranslationSlots = std::vector<std::optional<TranslatedSegment>>;

// n empty slots, one per transcript segment, in segment order.
TranslationSlots make_translation_slots(std::size_t segment_count);

} // namespace corvellan::types
