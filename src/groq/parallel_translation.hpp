#pragma once

#include "groq/groq_client.hpp"
#include "groq/translate_text.hpp"
#include "groq/wire_records.hpp"
#include "platform/error/error.hpp"
#include "types/records.hpp"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvellan::groq {

// One transcribed segment: seconds, and the English text exactly as the service returned it.
struct TranscriptSegment {
    double start = 0.0;
    double end = 0.0;
    std::string text;
    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// One per transcription segment, in the same order; ids are dropped, nothing sorted or merged.
std::vector<TranscriptSegment> to_transcript_segments(const std::vector<WhisperSegment>& segments);

// How many translation requests may be under way at once.
inline constexpr std::ptrdiff_t translation_permits = 3;

// The request for one segment; translate_text unless a test or benchmark puts its own in place.
using SegmentTranslator = std::function<platform::Result<IndexedTranslation>(
    const GroqClient& client, std::size_t index, double start, double end, std::string text, std::stop_token stop)>;

// Translates every segment, one task per segment started in segment order, each holding one of
// three permits for its whole life and running on one of as many worker threads. Answers are
// gathered once every task has been started, in the order the tasks finish, into slots by segment
// index. The first failure gathered is the answer: the tasks still running are stopped and the
// workers joined before it is returned, so no request outlives the call. The client stays the
// caller's; each task works on a copy. A stop request reaches every task (its request or its wait)
// and ends the call with the first failure gathered after it.
platform::Result<std::vector<types::TranslatedSegment>> translate_segments(const GroqClient& client,
                                                                           std::vector<TranscriptSegment> segments,
                                                                           const SegmentTranslator& translator = {},
                                                                           std::stop_token stop = {});

// The first 50 characters (Unicode scalar values) of a text, or all of it when shorter.
std::string_view segment_preview(std::string_view text);

} // namespace corvellan::groq
