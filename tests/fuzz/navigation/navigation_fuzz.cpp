// Navigation decisions of the web view: any bytes as the address, the first byte's low bits as
// whether the user started it and whether it opens a new window. No new window ever opens;
// nothing loads but the program's own origin, and an address taken for it is, by curl's URL
// parser (a reader of its own), the program's scheme and host with no user, password or port;
// what leaves for the system's handler was started by the user and names http, https, mailto or
// tel, in any letter case, before its first colon; everything else is refused.

#include "fuzz_check.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/navigation_policy.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using corvellan::fuzz::require;
namespace shell = corvellan::shell;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

CORVELLAN_FUZZ_UNGUIDED std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The part as curl reads it, or nothing when the address has none.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::unique_ptr<char, TextDeleter> owned(text);
    return std::string(text);
}

// Whether curl reads the address as the program's own origin; nothing when curl refuses it.
CORVELLAN_FUZZ_UNGUIDED std::optional<bool> own_origin_by_curl(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) !=
        CURLUE_OK)
        return std::nullopt;
    const auto scheme = part(url.get(), CURLUPART_SCHEME);
    const auto host = part(url.get(), CURLUPART_HOST);
    return scheme && host && lowered(*scheme) == shell::asset_scheme && lowered(*host) == shell::asset_host &&
           !part(url.get(), CURLUPART_USER) && !part(url.get(), CURLUPART_PASSWORD) && !part(url.get(), CURLUPART_PORT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto uri = corvellan::fuzz::as_text({data + 1, size - 1});
    const shell::NavigationRequest request{uri, (data[0] & 1) != 0, (data[0] & 2) != 0};
    const auto verdict = shell::decide_navigation(request);
    const bool own = shell::is_own_origin(uri);

    if (request.new_window) {
        require(verdict == shell::NavigationVerdict::Refuse, "no new window ever opens");
        return 0;
    }
    require((verdict == shell::NavigationVerdict::Load) == own, "exactly the program's own origin loads");
    if (own && uri.find('\0') == std::string_view::npos) {
        const auto by_curl = own_origin_by_curl(std::string(uri));
        require(!by_curl || *by_curl, "an address taken for the own origin is the program's scheme and host");
    }
    if (verdict == shell::NavigationVerdict::OpenOutside) {
        require(request.user_gesture, "only what the user started leaves for the system");
        const auto colon = uri.find(':');
        const std::string scheme = lowered(uri.substr(0, colon));
        require(colon != std::string_view::npos &&
                    (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel"),
                "what leaves names http, https, mailto or tel");
    }
    if (!own && request.user_gesture && verdict == shell::NavigationVerdict::Refuse) {
        const std::string scheme = lowered(uri.substr(0, uri.find(':')));
        require(uri.find(':') == std::string_view::npos ||
                    !(scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel"),
                "an address of those schemes that the user started is not refused");
    }
    return 0;
}
