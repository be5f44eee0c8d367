#include "groq/validate_api_key.hpp"

#include "groq/groq_client.hpp"

namespace corvellan::groq {
namespace {

// The prefix with which the vendor's keys begin.
constexpr std::string_view key_prefix = "gsk_";
constexpr std::size_t shortest_key = 20;

} // namespace

bool has_key_shape(std::string_view api_key) {
    return api_key.size() >= shortest_key && api_key.starts_with(key_prefix);
}

platform::Result<bool> validate_api_key(std::string api_key, std::string base_url, std::stop_token stop) {
    // The client comes first, so that a client that cannot be built is reported whatever the key.
    auto client = GroqClient::create(api_key, std::move(base_url));
    if (!client) return platform::fail(platform::prefixed(std::move(client.error()), "Failed to create Groq client: "));
    if (!has_key_shape(api_key)) return false;

    platform::http::Request request;
    request.url = client->url("/models");
    request.headers.push_back(client->authorization());
    auto response = client->http_client().send(std::move(request), stop);
    if (!response)
        return platform::fail(platform::prefixed(std::move(response.error()), "API key validation failed: "));
    // The body is never read: dropping the answer drops the transfer.
    return response->status() >= 200 && response->status() <= 299;
}

} // namespace corvellan::groq
