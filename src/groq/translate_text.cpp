#include "groq/translate_text.hpp"

#include "groq/system_prompt.hpp"
#include "groq/wire_records.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace corvellan::groq {
namespace {

constexpr float temperature = 0.1F;
constexpr std::uint32_t max_tokens = 2000;
constexpr int rate_limited = 429;

bool has_white_space_property(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The code point of the well-formed sequence at `at`, or a value outside every property.
std::uint32_t code_point_at(std::string_view text, std::size_t at, std::size_t length) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + k])); };
    if (at + length > text.size()) return 0xFFFFFFFF;
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

platform::Error cancelled() { return platform::Error(std::string(platform::http::cancelled_text)); }

} // namespace

std::chrono::milliseconds wait_after_rate_limit(int attempt) {
    return std::chrono::milliseconds(2000LL << (attempt - 1));
}

std::string body_preview(std::string_view text) {
    if (text.size() <= body_preview_limit) return std::string(text);
    std::size_t cut = body_preview_limit;
    while (cut > 0 && is_continuation(text[cut])) --cut;
    std::string preview(text.substr(0, cut));
    preview += "...";
    return preview;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
        if (!has_white_space_property(code_point_at(text, 0, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t lead = text.size() - 1;
        while (lead > 0 && is_continuation(text[lead]) && text.size() - lead < 4) --lead;
        const std::size_t length = text.size() - lead;
        if (sequence_length(static_cast<unsigned char>(text[lead])) != length) break;
        if (!has_white_space_property(code_point_at(text, lead, length))) break;
        text.remove_suffix(length);
    }
    return text;
}

platform::Result<IndexedTranslation> translate_text(const GroqClient& client, std::size_t index, double start,
                                                    double end, std::string text, std::stop_token stop,
                                                    Sleeper& sleeper) {
    const ChatRequest request{
        .model = client.text_model(),
        .messages = {{"system", std::string(SYSTEM_PROMPT)}, {"user", text}},
        .temperature = temperature,
        .max_tokens = max_tokens,
    };
    const std::string url = client.url("/chat/completions");

    for (int attempt = 1; attempt <= translation_attempts; ++attempt) {
        if (stop.stop_requested()) return platform::fail(cancelled());
        platform::http::Request http_request;
        http_request.method = platform::http::Method::Post;
        http_request.url = url;
        http_request.headers.push_back(client.authorization());
        http_request.body = platform::http::JsonBody{request.to_json()};

        auto response = client.http_client().send(std::move(http_request), stop);
        if (stop.stop_requested()) return platform::fail(cancelled());
        if (!response) {
            const std::string& reason = response.error().outermost();
            if (attempt == translation_attempts) return platform::fail("Translation failed after retries: " + reason);
            log::warn(log::target::groq, "API request failed, retrying: {}", reason);
            if (!sleeper.sleep_for(wait_after_failed_send, stop)) return platform::fail(cancelled());
            continue;
        }

        const int status = response->status();
        if (status == rate_limited) {
            log::warn(log::target::groq, "API rate limit hit, retrying (attempt {}/{})", attempt, translation_attempts);
            // The answer is let go before the wait, so that its connection is free for others.
            { auto unread = std::move(*response); }
            if (attempt == translation_attempts) break;
            if (!sleeper.sleep_for(wait_after_rate_limit(attempt), stop)) return platform::fail(cancelled());
            continue;
        }

        if (status < 200 || status > 299) {
            auto body = response->text(stop);
            if (stop.stop_requested()) return platform::fail(cancelled());
            const std::string shown = body ? std::move(*body) : std::string("Unable to read body");
            const std::string line = platform::http::status_line(status);
            log::error(log::target::groq, "❌ API Error {}: {}", line, shown);
            return platform::fail(fmt::format("Translation failed with status: {} - Body: {}", line, shown));
        }

        auto body = response->text(stop);
        if (stop.stop_requested()) return platform::fail(cancelled());
        if (!body) return platform::fail(std::move(body.error()).add_context("Failed to read response body"));
        auto answer = read_chat_response(*body);
        if (!answer) {
            const std::string preview = body_preview(*body);
            log::error(log::target::groq, "❌ JSON Parse Error. Preview:\n{}", preview);
            return platform::fail(
                fmt::format("JSON parse error: {} (Body preview: {})", answer.error().outermost(), preview));
        }
        if (answer->choices.empty()) return platform::fail("No translation result");
        std::string french(trim_white_space(answer->choices.front().message.content));
        return IndexedTranslation{index, types::TranslatedSegment{start, end, std::move(text), std::move(french)}};
    }
    return platform::fail("Translation failed: Max retries exceeded");
}

} // namespace corvellan::groq
