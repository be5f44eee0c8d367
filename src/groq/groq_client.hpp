#pragma once

#include "platform/error/error.hpp"
#include "platform/http/http.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvellan::groq {

inline constexpr std::string_view default_audio_model = "corv-audio";
inline constexpr std::string_view default_text_model = "corv-text";
// Each request, each translation attempt on its own, has this long from its start until its
// answer's body has been read.
inline constexpr std::chrono::seconds request_timeout{300};

// The client of the speech-to-text and chat-completion service. Copies share one HTTP client (one
// connection pool), which closes with the last copy. The texts never change after construction, so
// copies may be used from many threads at once.
class GroqClient {
public:
    // `base_url` is the service address of this run (the build settings' or a test's). Absent
    // models take their defaults, "corv-audio" and "corv-text"; everything present is taken
    // unchanged. Fails with "Failed to build HTTP client: " and the HTTP client's text, as one message.
    static platform::Result<GroqClient> create(std::string api_key, std::string base_url,
                                               std::optional<std::string> audio_model = std::nullopt,
                                               std::optional<std::string> text_model = std::nullopt);

    [[nodiscard]] const std::string& base_url() const { return base_url_; }
    [[nodiscard]] const std::string& audio_model() const { return audio_model_; }
    [[nodiscard]] const std::string& text_model() const { return text_model_; }
    [[nodiscard]] const platform::http::Client& http_client() const { return http_client_; }

    // The base URL followed directly by the endpoint path; nothing added, removed or encoded.
    [[nodiscard]] std::string url(std::string_view path) const;
    // "Authorization: Bearer <key>", formed anew for each request. The key goes nowhere else.
    [[nodiscard]] platform::http::Header authorization() const;

private:
    GroqClient(std::string api_key, std::string base_url, std::string audio_model, std::string text_model,
               platform::http::Client http_client);

    std::string api_key_;
    std::string base_url_;
    std::string audio_model_;
    std::string text_model_;
    platform::http::Client http_client_;
};

} // namespace corvellan::groq
