#pragma once

#include "platform/error/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The records sent to and read from the service.
namespace corvellan::groq {

struct ChatMessage {
    std::string role;
    std::string content;
    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct ChatRequest {
    std::string model;
    std::vector<ChatMessage> messages;
    float temperature = 0.0F;
    std::uint32_t max_tokens = 0;

    // Compact, keys in declaration order, the temperature as its shortest 32-bit decimal ("0.1").
    [[nodiscard]] std::string to_json() const;
};

struct ChatChoice {
    ChatMessage message;
};

struct ChatResponse {
    std::vector<ChatChoice> choices;
};

struct WhisperSegment {
    std::uint32_t id = 0;
    double start = 0.0;
    double end = 0.0;
    std::string text;
    friend bool operator==(const WhisperSegment&, const WhisperSegment&) = default;
};

struct WhisperResponse {
    std::string text;
    std::vector<WhisperSegment> segments;
};

// Reads one answer. A record is a JSON object with its declared keys in any order (other keys are
// skipped whatever they hold) or an array of its field values in declaration order; every declared
// field is required. Only white space may follow the value. The error's message is the reader's text
// ending in " at line L column C" ("missing field `choices` at line 1 column 2").
platform::Result<ChatResponse> read_chat_response(std::string_view json);
platform::Result<WhisperResponse> read_whisper_response(std::string_view json);

} // namespace corvellan::groq
