/*
 * Serves the page's files for the asset scheme. A request path becomes a normalised store key,
 * with .html, directory-index and root-index fallbacks. For HTML files, each script and style
 * nonce placeholder is replaced with a fresh random nonce. Those nonces, together with the store's
 * hash sources, are merged into the matching directives of the content security policy. Other
 * files are returned unchanged, with a content type chosen by extension and no policy.
 */
#include "shell/asset_protocol.hpp"

#include "platform/log/log.hpp"
#include "platform/text/ascii_case.hpp"
#include "platform/text/utf8.hpp"

#include <openssl/rand.h>

#include <array>

namespace corvellan::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with_html(std::string_view key) { return key.ends_with(".html"); }

// Sixteen random bytes written as 32 lowercase hex digits, two per byte with the high nibble
// first.
std::string new_nonce() {
    std::array<unsigned char, 16> bytes{};
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

// Replaces every placeholder with a nonce of its own and returns the nonce sources.
std::vector<std::string> replace_nonces(std::string& text, std::string_view placeholder) {
    std::vector<std::string> sources;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        const std::string nonce = new_nonce();
        text.replace(at, placeholder.size(), nonce);
        // Searching resumes after the inserted nonce, so each placeholder gets its own nonce. The
        // returned sources follow document order.
        at += nonce.size();
        sources.push_back("'nonce-" + nonce + "'");
    }
    return sources;
}

struct DirectiveSpan {
    std::size_t begin = 0; // first character of the name
    std::size_t end = 0;   // one past the last source (before ";" or the end)
};

// Splits the policy at ";", trims spaces and tabs, and compares each segment's first word with the
// name, ignoring ASCII case. The span covers the trimmed segment, so inserting at end appends to
// that directive's sources.
std::optional<DirectiveSpan> find_directive(std::string_view policy, std::string_view name) {
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t stop = policy.find(';', start);
        if (stop == std::string_view::npos) stop = policy.size();
        std::size_t first = start;
        while (first < stop && (policy[first] == ' ' || policy[first] == '\t')) ++first;
        std::size_t last = stop;
        while (last > first && (policy[last - 1] == ' ' || policy[last - 1] == '\t')) --last;
        const std::string_view segment = policy.substr(first, last - first);
        const std::string_view segment_name = segment.substr(0, segment.find_first_of(" \t"));
        if (platform::equals_ignoring_ascii_case(segment_name, name)) {
            return DirectiveSpan{first, last};
        }
        if (stop == policy.size()) break;
        start = stop + 1;
    }
    return std::nullopt;
}

} // namespace

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it, as in "%zz" or a trailing "%4", is kept
        // literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Decoding happens on raw bytes, so the result is handed to to_utf8_lossy before it is used as
    // a key.
    return platform::to_utf8_lossy(bytes);
}

std::string asset_key_for_path(std::string_view request_path) {
    // One trailing slash is dropped before decoding, so "/docs/" looks up "/docs" and can then
    // fall back to "/docs/index.html".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode_lossy(request_path);
    std::string_view rest = path;
    if (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) rest = "index.html";

    std::string key;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        // Empty and "." components are dropped. For example, "/css/./app.css" becomes
        // "/css/app.css". An encoded "%2F" is decoded first, so it also splits components.
        if (!component.empty() && component != ".") {
            key.push_back('/');
            key.append(component);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // The root path "/" leaves rest empty and maps to "/index.html". This final check covers paths
    // such as "/./" that reduce to no components.
    return key.empty() ? std::string("/index.html") : key;
}

std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               std::span<const std::string> sources) {
    if (sources.empty()) return std::string(policy);
    std::string added;
    for (const std::string& source : sources) {
        added.push_back(' ');
        added.append(source);
    }
    std::string out(policy);
    if (const auto found = find_directive(policy, directive)) {
        // Inserted at the directive's end, so the new sources come after its existing ones and
        // before its ";".
        out.insert(found->end, added);
        return out;
    }
    // A directive that the policy lacks falls back to default-src; keep that meaning for
    // everything but the added sources.
    std::string created(directive);
    // For example, policy "default-src 'self'" with directive "script-src" and source "'nonce-x'"
    // gives "default-src 'self'; script-src 'self' 'nonce-x';". An empty policy gives just
    // "script-src 'nonce-x';".
    if (const auto fallback = find_directive(policy, "default-src")) {
        const std::string_view segment = policy.substr(fallback->begin, fallback->end - fallback->begin);
        const std::size_t space = segment.find_first_of(" \t");
        if (space != std::string_view::npos) created.append(segment.substr(space));
    }
    created.append(added);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    if (!out.empty() && out.back() != ';') out.append(";");
    if (!out.empty()) out.push_back(' ');
    out.append(created);
    out.push_back(';');
    return out;
}

std::string_view content_type_for(std::string_view key) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},   {".svg", "image/svg+xml"},     {".json", "application/json"},
        {".png", "image/png"},  {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},  {".webp", "image/webp"},       {".ico", "image/x-icon"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
        {".txt", "text/plain"}, {".wasm", "application/wasm"}, {".map", "application/json"},
    };
    // The first suffix match in table order wins, and the comparison is case-sensitive, so
    // "LOGO.PNG" is served as application/octet-stream.
    for (const Kind& kind : kinds) {
        if (key.ends_with(kind.extension)) return kind.type;
    }
    return "application/octet-stream";
}

platform::Result<AssetAnswer> serve_asset(const AssetStore& store, std::string_view policy,
                                          std::string_view request_path) {
    std::string key = asset_key_for_path(request_path);
    std::optional<std::vector<std::uint8_t>> body = store.get(key);
    if (!body) {
        // For "/about", the candidates are tried in the order "/about.html", "/about/index.html",
        // "/index.html". The key becomes the first one found, so its extension decides the content
        // type.
        const std::string candidates[] = {key + ".html", key + "/index.html", "/index.html"};
        for (const std::string& candidate : candidates) {
            log::debug(log::target::lib, "asset {} not found; fallback to {}", key, candidate);
            body = store.get(candidate);
            if (body) {
                key = candidate;
                break;
            }
        }
    }
    // When nothing is found, the error names the key built from the request, not a fallback.
    if (!body) return platform::fail("asset not found: " + key);

    AssetAnswer answer;
    answer.content_type = std::string(content_type_for(key));
    if (ends_with_html(key)) {
        std::string text(body->begin(), body->end());
        std::vector<std::string> script_sources;
        std::vector<std::string> style_sources;
        // The store's precomputed hash sources come first, followed by the nonces generated for
        // this response.
        for (const HashSource& source : store.csp_hashes(key)) {
            (source.kind == HashSource::Kind::Script ? script_sources : style_sources).emplace_back(source.text);
        }
        for (std::string& nonce : replace_nonces(text, script_nonce_placeholder))
            script_sources.push_back(std::move(nonce));
        for (std::string& nonce : replace_nonces(text, style_nonce_placeholder))
            style_sources.push_back(std::move(nonce));
        std::string csp = add_policy_sources(policy, "script-src", script_sources);
        csp = add_policy_sources(csp, "style-src", style_sources);
        answer.content_security_policy = std::move(csp);
        answer.body.assign(text.begin(), text.end());
    } else {
        answer.body = std::move(*body);
    }
    answer.key = std::move(key);
    return answer;
}

} // namespace corvellan::shell
