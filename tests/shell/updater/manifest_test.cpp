/*
 * Checks that parse_manifest takes the package for the requested platform from the update
 * manifest's JSON. It also checks that an empty url or signature is refused with a message naming
 * both the platform and the field.
 */
#include "shell/services/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell::updater {
namespace {

// Builds the manifest by pasting text with no escaping, so url and signature must hold no quote or
// backslash. Its only platform entry is linux-x86_64.
std::string manifest_with_package(std::string_view url, std::string_view signature) {
    return R"({"version":"1.2.0","notes":"x","platforms":{"linux-x86_64":{"url":")" + std::string(url) +
           R"(","signature":")" + std::string(signature) + R"("}}})";
}

TEST(UpdateManifest, ReadsThePackageOfTheTarget) {
    const auto manifest = parse_manifest(manifest_with_package("https://a.invalid/p", "c2ln"), "linux-x86_64");
    // On failure, prints the outermost error message so the reason shows in the test output.
    ASSERT_TRUE(manifest) << manifest.error().outermost();
    EXPECT_EQ(manifest->package.url, "https://a.invalid/p");
    EXPECT_EQ(manifest->package.signature, "c2ln");
}

// An empty address or signature names no package; saying so here beats a later, vaguer refusal.
TEST(UpdateManifest, RefusesAnEmptyPackageAddressOrSignature) {
    const auto no_url = parse_manifest(manifest_with_package("", "c2ln"), "linux-x86_64");
    ASSERT_FALSE(no_url);
    EXPECT_EQ(no_url.error().outermost(),
              "The update manifest's entry for the platform linux-x86_64's \"url\" is empty");
    // Only the signature is empty here, so the error must name "signature", not "url".
    const auto no_signature = parse_manifest(manifest_with_package("https://a.invalid/p", ""), "linux-x86_64");
    ASSERT_FALSE(no_signature);
    EXPECT_EQ(no_signature.error().outermost(),
              "The update manifest's entry for the platform linux-x86_64's \"signature\" is empty");
}

} // namespace
} // namespace corvellan::shell::updater
