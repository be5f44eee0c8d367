#pragma once

#include "platform/error/error.hpp"
#include "shell/asset_store.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

// The scheme and host under which the shell serves the page: "corvellan://localhost/index.html".
inline constexpr std::string_view asset_scheme = "corvellan";
inline constexpr std::string_view asset_host = "localhost";

// Placeholders that a page may carry where a per-answer nonce belongs.
inline constexpr std::string_view script_nonce_placeholder = "__CORVELLAN_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__CORVELLAN_STYLE_NONCE__";

struct AssetAnswer {
    // The asset store key that answered ("/index.html").
    std::string key;
    std::string content_type;
    // Set on HTML pages only.
    std::optional<std::string> content_security_policy;
    std::vector<std::uint8_t> body;
};

// Percent-decodes; byte sequences that are not UTF-8 become U+FFFD. A "%" not followed by two hex
// digits stays as it is.
[[nodiscard]] std::string percent_decode_lossy(std::string_view text);

// The store key for a request path: one trailing "/" dropped, percent-decoded, the components
// joined under "/" (empty ones and "." dropped); the empty path is "/index.html".
[[nodiscard]] std::string asset_key_for_path(std::string_view request_path);

// The policy with `sources` appended to the directive `directive` (created from default-src's
// sources when the policy lacks it). Everything else keeps its text.
[[nodiscard]] std::string add_policy_sources(std::string_view policy, std::string_view directive,
                                             std::span<const std::string> sources);

[[nodiscard]] std::string_view content_type_for(std::string_view key);

// Answers a request of the page's origin from the store: the key, then the ".html",
// "/index.html" and start-page fallbacks (each logged at debug level). HTML answers carry
// `policy` with the store's hash sources and the page's nonces added. Fails when even the start
// page is missing.
platform::Result<AssetAnswer> serve_asset(const AssetStore& store, std::string_view policy,
                                          std::string_view request_path);

} // namespace corvellan::shell
