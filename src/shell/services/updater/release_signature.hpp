#pragma once

#include "platform/error/error.hpp"
#include "shell/services/updater/minisign.hpp"
#include "shell/services/updater/version.hpp"

#include <optional>
#include <string>
#include <string_view>

// A release is signed with a trusted comment that names what it is: the package name, the version
// and the platform, separated by single spaces ("corvellan 1.0.3 linux-x86_64"):
//
//     minisign -S -s release.key -m corvellan -t "corvellan 1.0.3 linux-x86_64"
//
// The comment is covered by the global signature, so a genuine older build cannot be passed off
// under a manifest that names a newer version: the manifest is not signed, the comment is.
namespace corvellan::shell::updater {

struct ReleaseName {
    std::string package;
    std::string version;
    std::string platform;

    friend bool operator==(const ReleaseName&, const ReleaseName&) = default;
};

// The three words of a release's trusted comment; nothing for any other text.
[[nodiscard]] std::optional<ReleaseName> parse_release_comment(std::string_view comment);

// What the update must be: the version its manifest names, for this program and this platform.
struct ExpectedRelease {
    std::string_view package;
    const Version& version;
    std::string_view platform;
};

// Checks that the signature's trusted comment is genuine (the key's global signature) and names
// exactly the expected release. The failure says what the signature names instead.
platform::Result<void> require_release(const minisign::Signature& signature, const minisign::PublicKey& key,
                                       const ExpectedRelease& expected);

} // namespace corvellan::shell::updater
