#include "shell/services/updater/release_signature.hpp"

#include <utility>

namespace corvellan::shell::updater {
namespace {

using platform::fail;
using platform::Result;

// A word of the comment: not empty, and without the separator or any control character.
bool is_word(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    return true;
}

} // namespace

std::optional<ReleaseName> parse_release_comment(std::string_view comment) {
    const std::size_t first = comment.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = comment.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    ReleaseName name{std::string(comment.substr(0, first)), std::string(comment.substr(first + 1, second - first - 1)),
                     std::string(comment.substr(second + 1))};
    if (!is_word(name.package) || !is_word(name.version) || !is_word(name.platform)) return std::nullopt;
    return name;
}

Result<void> require_release(const minisign::Signature& signature, const minisign::PublicKey& key,
                             const ExpectedRelease& expected) {
    // Only a comment that the key's owner signed says anything.
    if (auto genuine = minisign::verify_trusted_comment(signature, key); !genuine) return genuine;
    const auto named = parse_release_comment(signature.trusted_comment);
    if (!named)
        return fail("the signature names no release: its trusted comment is not \"" + std::string(expected.package) +
                    " <version> <platform>\"");
    if (named->package != expected.package)
        return fail("the signature is for " + named->package + ", not " + std::string(expected.package));
    // The manifest's version as a semantic version writes it: no leading "v", no build metadata.
    const std::string version = expected.version.text();
    if (named->version != version)
        return fail("the signature is for version " + named->version + ", not the manifest's " + version);
    if (named->platform != expected.platform)
        return fail("the signature is for the platform " + named->platform + ", not " + std::string(expected.platform));
    return {};
}

} // namespace corvellan::shell::updater
