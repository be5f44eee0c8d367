// The update manifest read for this build's target. A manifest that reads names exactly what its
// JSON says (Boost.JSON's reading of the same text): a semantic version, the notes, the date, a
// non-empty package address and signature for the target. A refusal is a text naming the first
// thing wrong, and that thing is wrong indeed.

#include "fuzz_check.hpp"
#include "shell/services/updater/manifest.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <string>

namespace {

using corvellan::fuzz::require;
namespace json = boost::json;
namespace updater = corvellan::shell::updater;

// The key looked up under "platforms", both by parse_manifest and by the checks below; once
// "platforms" is an object, a refusal must quote this text.
constexpr std::string_view target = "linux-x86_64";

// True only for one or more ASCII digits: "" and "1a" are false, "007" is true.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes, "07" fails on its leading zero, and "" fails because is_digits refuses it.
bool is_number_without_leading_zero(std::string_view text) {
    return is_digits(text) && (text.size() == 1 || text.front() != '0');
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of a pre-release have no
// leading zero, those of build metadata may.
bool are_identifiers(std::string_view text, bool pre_release) {
    // Walks the dot-separated pieces, with start moved past each dot. A leading, doubled or
    // trailing dot yields an empty piece, which is refused: "rc.1." gives "rc", "1", "".
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        // When no dot remains, the length is npos, so substr takes the rest of the text.
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty()) return false;
        for (const char c : part) {
            const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!alphanumeric && c != '-') return false;
        }
        // Only a wholly numeric pre-release identifier must lack a leading zero: "01" is refused
        // after '-', while "01a" and metadata "01" are accepted.
        if (pre_release && is_digits(part) && !is_number_without_leading_zero(part)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The grammar of semantic versions 2.0.0, written apart from the parser; the numbers must also fit
// the 64 bits the program keeps them in. Answers the text without its build metadata.
CORVELLAN_FUZZ_UNGUIDED std::optional<std::string> semantic_version_text(std::string_view text) {
    // Metadata starts at the first '+', so a later '-' belongs to it: "1.0.0+b-1" has no
    // pre-release, since the dash search below only sees "1.0.0".
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!are_identifiers(text.substr(plus + 1), false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    // The first '-' splits the core from the pre-release, and later hyphens stay inside
    // identifiers: "1.2.3-rc-1" has the pre-release "rc-1".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        if (!are_identifiers(text.substr(dash + 1), true)) return std::nullopt;
        core = text.substr(0, dash);
    }
    int numbers = 0;
    for (std::size_t start = 0;; ++numbers) {
        const std::size_t dot = core.find('.', start);
        const std::string_view part = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // 2^64 - 1 has 20 digits; longer ones never fit and shorter ones always do.
        if (!is_number_without_leading_zero(part) ||
            (part.size() >= 20 && (part.size() > 20 || part > "18446744073709551615")))
            return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (numbers != 2) return std::nullopt;
    // The pre-release is kept and the metadata is dropped: "1.2.3-rc.1+b" answers "1.2.3-rc.1".
    return std::string(text);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first problem of the document, in the order the reader looks: the text of the refusal must
// name it.
CORVELLAN_FUZZ_UNGUIDED void require_refusal_names_problem(std::string_view message, std::string_view input) {
    // Checked for every refusal, before working out which problem it should name.
    require(message.starts_with("The update manifest"), "a refusal says it is about the update manifest");
    boost::system::error_code code;
    // Parsed again on its own; the error code, not an exception, reports text that Boost.JSON
    // refuses.
    const json::value document = json::parse(input, code);
    // Starts, not contains: a refusal may quote the manifest's own texts.
    const bool called_not_json = message.starts_with("The update manifest is not JSON");
    // require returns void, so each return require(...) ends the check after the one property that
    // applies to the first problem found.
    if (code) return require(called_not_json, "a text Boost.JSON refuses is called not JSON");
    require(!called_not_json, "JSON is never called not JSON");
    const auto* root = document.if_object();
    if (!root) return require(contains(message, "is not a JSON object"), "a value other than an object is named");
    // Covers only the key being absent or not a text. For a present text, neither branch requires
    // anything, so callers use it only after finding one of those two cases.
    const auto member_problem = [&](const json::object& object, std::string_view key) {
        const auto* value = object.if_contains(key);
        const std::string quoted = "\"" + std::string(key) + "\"";
        if (!value) return require(contains(message, "lacks the key " + quoted), "a missing key is named");
        if (!value->is_string()) return require(contains(message, quoted + " is not a text"), "a non-text is named");
    };
    const auto* version = root->if_contains("version");
    if (!version || !version->is_string()) return member_problem(*root, "version");
    const std::string_view version_text = version->get_string();
    // One leading 'v' is dropped before the grammar check, so "v1.2.3" reads and "vv1.2.3" does
    // not.
    if (!semantic_version_text(version_text.starts_with('v') ? version_text.substr(1) : version_text))
        return require(contains(message, "version") && contains(message, "is not a semantic version"),
                       "an unreadable version is named");
    const auto* notes = root->if_contains("notes");
    if (!notes || !notes->is_string()) return member_problem(*root, "notes");
    // An absent or null pub_date is allowed; any other value must be a text in RFC 3339 form.
    if (const auto* date = root->if_contains("pub_date"); date && !date->is_null()) {
        if (!date->is_string() || !updater::is_rfc3339_date_time(date->get_string()))
            return require(contains(message, "pub_date"), "a bad date is named");
    }
    const auto* platforms = root->if_contains("platforms");
    if (!platforms || !platforms->is_object()) return require(contains(message, "\"platforms\""), "platforms named");
    const auto* entry = platforms->get_object().if_contains(target);
    // From here on, every problem must mention the target, including a missing entry or one that
    // is not an object, which needs nothing more.
    require(contains(message, std::string(target)), "a refusal past the platforms names the target");
    if (!entry || !entry->is_object()) return;
    // url is checked before signature, so a manifest wrong in both must name url.
    for (const std::string_view key : {"url", "signature"}) {
        const auto* value = entry->get_object().if_contains(key);
        if (!value || !value->is_string()) return member_problem(entry->get_object(), key);
        if (value->get_string().empty())
            return require(contains(message, "\"" + std::string(key) + "\" is empty"), "an empty text is named");
    }
    // Reached only when every rule above holds, so refusing such a manifest fails the run.
    require(false, "a manifest without a problem is refused");
}

// Boost.JSON's at throws on a missing key, so the unchecked at and get_string calls below hold the
// accepted manifest to having every member, with the right type.
CORVELLAN_FUZZ_UNGUIDED void require_reads_as_written(const updater::Manifest& manifest, std::string_view input) {
    boost::system::error_code code;
    const json::value document = json::parse(input, code);
    require(!code && document.is_object(), "only a JSON object reads as a manifest");
    const auto& root = document.get_object();

    const std::string_view version_text = root.at("version").get_string();
    const auto expected = semantic_version_text(version_text.starts_with('v') ? version_text.substr(1) : version_text);
    require(expected.has_value(), "the version read is a semantic version");
    const auto text = manifest.version.text();
    // The version's text leaves out build metadata: "v1.2.3+x" must give "1.2.3".
    require(*expected == text, "the version reads as written, without its build metadata");
    // Round trip: reading the version's own text again gives the same core and pre-release.
    const auto again = updater::parse_version(text);
    require(again && again->core == manifest.version.core && again->pre_release == manifest.version.pre_release,
            "the version's text reads back as the same version");

    require(manifest.notes == root.at("notes").get_string(), "the notes are the manifest's");
    const auto* date = root.if_contains("pub_date");
    // An absent date and a null one both read as no date.
    if (!date || date->is_null()) {
        require(!manifest.pub_date, "no date is read where the manifest has none");
    } else {
        require(manifest.pub_date == std::string(date->get_string()), "the date is the manifest's");
        require(updater::is_rfc3339_date_time(*manifest.pub_date), "the date is an RFC 3339 date and time");
    }

    const auto& entry = root.at("platforms").get_object().at(target).get_object();
    require(!manifest.package.url.empty() && manifest.package.url == entry.at("url").get_string(),
            "the package address is the target's, and not empty");
    require(!manifest.package.signature.empty() && manifest.package.signature == entry.at("signature").get_string(),
            "the signature is the target's, and not empty");

    // The margins are spaces, tabs, CRs and LFs at either end: "  {...}\n" must keep "{...}" as
    // raw_json.
    const std::size_t first = input.find_first_not_of(" \t\r\n");
    const std::size_t last = input.find_last_not_of(" \t\r\n");
    require(manifest.raw_json == input.substr(first, last - first + 1), "the raw JSON is the text without its margins");
}

} // namespace

// Each input is read as a manifest for the target; an accepted one is checked against its JSON, a
// refused one against its first problem.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = corvellan::fuzz::as_text({data, size});
    const auto manifest = updater::parse_manifest(input, target);
    if (manifest) {
        require_reads_as_written(*manifest, input);
    } else {
        require_refusal_names_problem(manifest.error().outermost(), input);
    }
    return 0;
}
