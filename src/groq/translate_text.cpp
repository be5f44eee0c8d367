/*
 * Sends one segment's text to the chat completions endpoint with retries and turns the answer's
 * first choice into a TranslatedSegment. The request body is built once from the client's text
 * model, the system prompt and the user text. Each attempt builds a fresh HTTP request, because
 * send takes the previous one by move. A failed send or a 429 leads to a wait through the Sleeper
 * and another attempt, up to translation_attempts. Any other non-2xx status, an unreadable body, a
 * parse failure or an empty choice list ends the call at once. The stop token is checked before
 * each attempt and after each send or body read.
 */
#include "groq/translate_text.hpp"

#include "groq/system_prompt.hpp"
#include "groq/wire_records.hpp"
#include "platform/http/http.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace corvellan::groq {
namespace {

constexpr float temperature = 0.1F;
constexpr std::uint32_t max_tokens = 2000;
// The HTTP status for too many requests; only this status is retried.
constexpr int rate_limited = 429;

} // namespace

std::chrono::milliseconds wait_after_rate_limit(int attempt) {
    // Attempt 1 gives 2000 ms and attempt 2 gives 4000 ms. attempt must be at least 1, or the
    // shift count is negative. The last attempt never waits, so with three attempts only these two
    // waits occur.
    return std::chrono::milliseconds(2000LL << (attempt - 1));
}

std::string body_preview(std::string_view text) {
    if (text.size() <= body_preview_limit) return std::string(text);
    // When byte 200 falls inside a multi-byte character, the cut moves back to that character's
    // start, so the preview is never split mid-character.
    std::string preview(text.substr(0, platform::floor_to_character_boundary(text, body_preview_limit)));
    preview += "...";
    return preview;
}

std::string_view trim_white_space(std::string_view text) { return platform::trim_unicode_white_space(text); }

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
        // A stop that arrives between attempts ends the call before anything more is sent.
        if (stop.stop_requested()) return platform::fail(platform::http::cancelled());
        platform::http::Request http_request;
        http_request.method = platform::http::Method::Post;
        http_request.url = url;
        http_request.headers.push_back(client.authorization());
        http_request.body = platform::http::JsonBody{request.to_json()};

        auto response = client.http_client().send(std::move(http_request), stop);
        // Checked even when the send succeeded, so that an interrupted send is reported as
        // cancelled, not retried or logged as a failure.
        if (stop.stop_requested()) return platform::fail(platform::http::cancelled());
        if (!response) {
            const std::string& reason = response.error().outermost();
            // A send that fails on the last attempt ends the call here instead of waiting again.
            if (attempt == translation_attempts) return platform::fail("Translation failed after retries: " + reason);
            log::warn(log::target::groq, "API request failed, retrying: {}", reason);
            // sleep_for answers false only when the stop cut the wait short.
            if (!sleeper.sleep_for(wait_after_failed_send, stop)) return platform::fail(platform::http::cancelled());
            continue;
        }

        const int status = response->status();
        if (status == rate_limited) {
            log::warn(log::target::groq, "API rate limit hit, retrying (attempt {}/{})", attempt, translation_attempts);
            // The answer is let go before the wait, so that its connection is free for others.
            { auto unread = std::move(*response); }
            // After a 429 on the last attempt, the loop is left and the call ends with "Max
            // retries exceeded".
            if (attempt == translation_attempts) break;
            if (!sleeper.sleep_for(wait_after_rate_limit(attempt), stop))
                return platform::fail(platform::http::cancelled());
            continue;
        }

        if (status < 200 || status > 299) {
            auto body = response->text(stop);
            if (stop.stop_requested()) return platform::fail(platform::http::cancelled());
            // A body that cannot be read still yields the status error, with a placeholder text in
            // place of the body.
            const std::string shown = body ? std::move(*body) : std::string("Unable to read body");
            const std::string line = platform::http::status_line(status);
            log::error(log::target::groq, "❌ API Error {}: {}", line, shown);
            return platform::fail(fmt::format("Translation failed with status: {} - Body: {}", line, shown));
        }

        auto body = response->text(stop);
        if (stop.stop_requested()) return platform::fail(platform::http::cancelled());
        if (!body) return platform::fail(std::move(body.error()).add_context("Failed to read response body"));
        auto answer = read_chat_response(*body);
        if (!answer) {
            const std::string preview = body_preview(*body);
            log::error(log::target::groq, "❌ JSON Parse Error. Preview:\n{}", preview);
            return platform::fail(
                fmt::format("JSON parse error: {} (Body preview: {})", answer.error().outermost(), preview));
        }
        // A valid answer with an empty choices array is an error, not an empty translation.
        if (answer->choices.empty()) return platform::fail("No translation result");
        // The trimmed view points into the parsed answer, so it is copied into its own string
        // before the answer goes away.
        std::string french(trim_white_space(answer->choices.front().message.content));
        return IndexedTranslation{index, types::TranslatedSegment{start, end, std::move(text), std::move(french)}};
    }
    // Reached only through the break after a 429 on the last attempt; every other path returns
    // inside the loop.
    return platform::fail("Translation failed: Max retries exceeded");
}

} // namespace corvellan::groq
