#pragma once

#include "platform/error/error.hpp"

#include <stop_token>
#include <string>
#include <string_view>

namespace corvellan::groq {

// At least 20 bytes and the vendor's four-byte prefix, compared exactly; nothing is trimmed.
[[nodiscard]] bool has_key_shape(std::string_view api_key);

// Whether the service at `base_url` accepts the key: true for a 2xx answer to GET "/models", false for any other
// status or a key of the wrong shape (then nothing is sent). The error's outermost message is the
// command's whole text: "Failed to create Groq client: …" or "API key validation failed: …".
platform::Result<bool> validate_api_key(std::string api_key, std::string base_url, std::stop_token stop = {});

} // namespace corvellan::groq
