/*
 * Holds the key, service address, model names and HTTP client of the speech-to-text and chat
 * service, and builds request URLs and the bearer header from them; instances come only from
 * create, because the constructor is private.
 */
#include "groq/groq_client.hpp"

namespace corvellan::groq {

GroqClient::GroqClient(std::string api_key, std::string base_url, std::string audio_model, std::string text_model,
                       platform::http::Client http_client)
    : api_key_(std::move(api_key)), base_url_(std::move(base_url)), audio_model_(std::move(audio_model)),
      text_model_(std::move(text_model)), http_client_(std::move(http_client)) {}

platform::Result<GroqClient> GroqClient::create(std::string api_key, std::string base_url,
                                                std::optional<std::string> audio_model,
                                                std::optional<std::string> text_model) {
    // The 300-second request_timeout is set once here and applies to every request sent through
    // this client.
    auto http_client = platform::http::Client::create({.timeout = request_timeout});
    if (!http_client)
        return platform::fail(platform::prefixed(std::move(http_client.error()), "Failed to build HTTP client: "));
    return GroqClient(std::move(api_key), std::move(base_url),
                      audio_model ? std::move(*audio_model) : std::string(default_audio_model),
                      text_model ? std::move(*text_model) : std::string(default_text_model), std::move(*http_client));
}

std::string GroqClient::url(std::string_view path) const {
    // Plain concatenation: a base ending in "/" and a path starting with "/" give a doubled slash,
    // and an empty path returns the base unchanged.
    std::string url = base_url_;
    url += path;
    return url;
}

platform::http::Header GroqClient::authorization() const { return {"Authorization", "Bearer " + api_key_}; }

} // namespace corvellan::groq
