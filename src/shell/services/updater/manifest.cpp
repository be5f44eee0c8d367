/*
 * Fetches the update manifest over HTTPS and reads it into a Manifest for one target.
 * fetch_manifest refuses a non-HTTPS endpoint, sends the request, accepts only a 2xx status, then
 * reads the body through read_bounded with a 1 MiB cap. It decodes the body with the charset from
 * Content-Type and hands it to parse_manifest. parse_manifest checks the keys in a fixed order and
 * returns the first problem it meets, with a message naming the key. is_rfc3339_date_time is a
 * hand-written shape and range check used only for the optional pub_date.
 */
#include "shell/services/updater/manifest.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cctype>

namespace corvellan::shell::updater {
namespace {

using platform::fail;
using platform::prefixed;
using platform::Result;

// The name handed to request_failure and status_failure, so their messages say what was being
// fetched.
constexpr std::string_view manifest_what = "update manifest";

// The check runs at every start: an endless or huge answer must not take the memory with it. A
// manifest is a few hundred bytes.
constexpr std::size_t manifest_limit = 1024 * 1024;

// The "1 MiB" in the text restates manifest_limit and would have to change with it; the response's
// URL names the address that failed.
platform::Error too_large(const platform::http::Response& response) {
    return platform::Error("The update manifest is larger than 1 MiB (" + response.url() + ")");
}

// The body, given up (and the transfer with it) as soon as it is known to pass the limit.
Result<std::string> read_bounded(platform::http::Response& response, std::stop_token stop) {
    // An announced length over the limit fails before any body is read; with no announced length,
    // only the per-chunk test below applies.
    if (auto length = response.content_length(); length && *length > manifest_limit) return fail(too_large(response));
    std::string body;
    for (;;) {
        auto chunk = response.next_chunk(stop);
        if (!chunk) return fail(prefixed(std::move(chunk.error()), "The update manifest could not be read: "));
        // A null chunk means the body has ended, and the text gathered so far is the answer.
        if (!*chunk) return body;
        // Written as limit minus held rather than held plus chunk, so the sum cannot overflow;
        // body never passes the limit, so the subtraction cannot wrap. A chunk that brings the
        // body to exactly 1 MiB is still taken.
        if ((*chunk)->size() > manifest_limit - body.size()) return fail(too_large(response));
        body += **chunk;
    }
}

// A missing key and a non-text value get different messages, both starting with `where`, e.g. "The
// update manifest lacks the key \"notes\""; a JSON null counts as not a text.
Result<std::string> string_member(const boost::json::object& object, std::string_view key, std::string_view where) {
    const auto* value = object.if_contains(key);
    if (!value) return fail(std::string(where) + " lacks the key \"" + std::string(key) + "\"");
    if (!value->is_string()) return fail(std::string(where) + "'s \"" + std::string(key) + "\" is not a text");
    return std::string(value->get_string());
}

// The package's address and signature: an empty one names no package.
Result<std::string> package_member(const boost::json::object& object, std::string_view key, std::string_view where) {
    // A failure from string_member passes through unchanged; only a present but empty text is
    // refused here.
    auto text = string_member(object, key, where);
    if (text && text->empty()) return fail(std::string(where) + "'s \"" + std::string(key) + "\" is empty");
    return text;
}

// The bounds test comes first, so the loop never indexes past the end; a range that does not fit
// is simply false.
bool digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Expects digits() to have approved the same range already; "2024" read from 0 with count 4 gives
// ((2*10+0)*10+2)*10+4 = 2024.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

// Checks shape first, then ranges: the year is any four digits, the day may be up to 31 in any
// month, and the seconds up to 60 for a leap second. There is no calendar check, so
// "2024-02-31T00:00:00Z" passes.
bool is_rfc3339_date_time(std::string_view t) {
    // full-date "T" partial-time time-offset, as RFC 3339 section 5.6 writes it.
    if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2))
        return false;
    // Besides "T", a lowercase "t" and a space are accepted between date and time.
    if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
    if (!digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2)) return false;
    const int month = number_at(t, 5, 2), day = number_at(t, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (number_at(t, 11, 2) > 23 || number_at(t, 14, 2) > 59 || number_at(t, 17, 2) > 60) return false;
    // Index 19 is just past "YYYY-MM-DDTHH:MM:SS"; the size test of at least 20 guarantees
    // something follows it.
    std::size_t at = 19;
    if (at < t.size() && t[at] == '.') {
        const std::size_t start = ++at;
        while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
        // The fraction may have any number of digits, but a dot must be followed by at least one:
        // "…12:00:00.Z" fails.
        if (at == start) return false;
    }
    // The rest must be exactly "Z", "z" or a six-character "+HH:MM"/"-HH:MM", so any trailing text
    // fails; for "2024-05-01T12:00:00.5+02:00" the dot moves `at` to 21 and the offset is
    // "+02:00".
    const std::string_view offset = t.substr(at);
    if (offset == "Z" || offset == "z") return true;
    return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && digits(offset, 1, 2) && offset[3] == ':' &&
           digits(offset, 4, 2) && number_at(offset, 1, 2) <= 23 && number_at(offset, 4, 2) <= 59;
}

// Keys are read as version, notes, pub_date, platforms, then the target's url and signature; only
// the first fault found is reported.
Result<Manifest> parse_manifest(std::string_view json, std::string_view target) {
    boost::system::error_code code;
    const boost::json::value document = boost::json::parse(json, code);
    if (code) return fail("The update manifest is not JSON: " + code.message());
    const auto* root = document.if_object();
    if (!root) return fail("The update manifest is not a JSON object");
    const std::string where = "The update manifest";

    auto version_text = string_member(*root, "version", where);
    if (!version_text) return fail(std::move(version_text.error()));
    auto version = parse_version(*version_text);
    if (!version) return fail("The update manifest's version \"" + *version_text + "\" is not a semantic version");

    auto notes = string_member(*root, "notes", where);
    if (!notes) return fail(std::move(notes.error()));

    std::optional<std::string> pub_date;
    // An absent pub_date and an explicit null both leave it empty; a number, or a text that is not
    // a date and time, fails.
    if (const auto* date = root->if_contains("pub_date"); date && !date->is_null()) {
        if (!date->is_string() || !is_rfc3339_date_time(date->get_string()))
            return fail("The update manifest's pub_date is not an RFC 3339 date and time");
        pub_date = std::string(date->get_string());
    }

    const auto* platforms = root->if_contains("platforms");
    if (!platforms) return fail("The update manifest lacks the key \"platforms\"");
    if (!platforms->is_object()) return fail("The update manifest's \"platforms\" is not an object");
    // Only the entry for `target` is examined, so a malformed entry for another platform does not
    // make this call fail.
    const auto* entry = platforms->get_object().if_contains(target);
    if (!entry) return fail("The update manifest has no entry for the platform " + std::string(target));
    if (!entry->is_object())
        return fail("The update manifest's entry for the platform " + std::string(target) + " is not an object");
    const std::string entry_where = "The update manifest's entry for the platform " + std::string(target);
    auto url = package_member(entry->get_object(), "url", entry_where);
    if (!url) return fail(std::move(url.error()));
    auto signature = package_member(entry->get_object(), "signature", entry_where);
    if (!signature) return fail(std::move(signature.error()));

    // raw_json keeps the text without surrounding spaces, tabs, CR and LF; the parse has already
    // succeeded, so a non-whitespace character exists and neither index is npos.
    const std::size_t first = json.find_first_not_of(" \t\r\n");
    const std::size_t last = json.find_last_not_of(" \t\r\n");
    return Manifest{std::move(*version), std::move(*notes), std::move(pub_date),
                    Package{std::move(*url), std::move(*signature)}, std::string(json.substr(first, last - first + 1))};
}

Result<Manifest> fetch_manifest(const platform::http::Client& client, const std::string& endpoint,
                                std::string_view target, const Transport& transport, std::stop_token stop) {
    if (auto https = require_https(endpoint, "update endpoint"); !https) return fail(std::move(https.error()));
    auto response = client.send(updater_request(endpoint, transport), stop);
    if (!response) return fail(request_failure(std::move(response.error()), manifest_what));
    // Only 200–299 go on; any other status, such as 304, fails through status_failure.
    if (response->status() < 200 || response->status() >= 300) return fail(status_failure(*response, manifest_what));
    auto body = read_bounded(*response, stop);
    if (!body) return fail(std::move(body.error()));
    // With no Content-Type header, the charset stays empty and decode_text is left to choose the
    // decoding.
    std::optional<std::string> charset;
    if (auto type = response->header("content-type")) charset = platform::http::charset_of(*type);
    return parse_manifest(platform::http::decode_text(*body, charset), target);
}

} // namespace corvellan::shell::updater
