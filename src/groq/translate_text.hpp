#pragma once

#include "groq/groq_client.hpp"
#include "groq/sleeper.hpp"
#include "platform/error/error.hpp"
#include "types/records.hpp"

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace corvellan::groq {

inline constexpr int translation_attempts = 3;
inline constexpr std::chrono::milliseconds wait_after_failed_send{2000};
inline constexpr std::size_t body_preview_limit = 200;

struct IndexedTranslation {
    std::size_t index = 0;
    types::TranslatedSegment segment;
};

// Translates one segment's English text into French through "/chat/completions", with up to three
// attempts (2 s after a failed send; 2 s then 4 s after a 429). `start`, `end` and `text` come back
// unchanged in the segment, `text_fr` is the answer's first choice trimmed of Unicode white space.
// A stop request ends the task within a fraction of a second, during a request or a wait, logging
// nothing; its result is then an error of kind platform::ErrorKind::Cancelled.
platform::Result<IndexedTranslation> translate_text(const GroqClient& client, std::size_t index, double start,
                                                    double end, std::string text, std::stop_token stop = {},
                                                    Sleeper& sleeper = real_sleeper());

// The wait after a 429 on the given attempt (counted from 1): 2000 × 2^(attempt − 1) ms.
std::chrono::milliseconds wait_after_rate_limit(int attempt);
// The whole text when it is at most 200 bytes; otherwise its longest beginning of at most 200 bytes
// that ends on a character boundary, followed by "...".
std::string body_preview(std::string_view text);
// Removes every character with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

} // namespace corvellan::groq
