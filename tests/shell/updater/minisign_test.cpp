#include "shell/services/updater/minisign.hpp"
#include "config/build_settings.hpp"

#include "minisign_tool.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell::updater::minisign {
namespace {

// The key the program is built with must be one the updater can use, or no update ever installs.
TEST(UpdatePublicKey, TheBuiltInKeyIsAMinisignPublicKey) {
    const std::string& setting = config::build_settings().update_pubkey;
    EXPECT_EQ(setting.size(), 152u);
    auto key = parse_public_key(setting);
    ASSERT_TRUE(key) << key.error().describe();
    // Two lines of 114 bytes in all; the comment line ends in the id that the key line carries.
    const std::string text = corvellan::testing::unbase64(setting);
    EXPECT_EQ(text.size(), 114u);
    EXPECT_EQ(text.substr(0, text.find('\n')), "untrusted comment: minisign public key: " + key_id_hex(key->id));
}

TEST(UpdatePublicKey, AnythingElseIsRefused) {
    for (std::string_view bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK" /* one line only */})
        EXPECT_FALSE(parse_public_key(bad)) << bad;
}

// libsodium alone would read a byte from 0x80 up as a base64 digit, and the text as a key.
TEST(UpdatePublicKey, ABytePastAsciiIsNotBase64) {
    std::string setting = config::build_settings().update_pubkey;
    ASSERT_TRUE(parse_public_key(setting));
    setting[30] = '\xB3';
    const auto key = parse_public_key(setting);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().outermost(), "the public key is not valid base64");
    const auto signature = parse_signature(std::string("dW50cnVzdGVk\xB3") + "GNvbW1lbnQ6IHgK");
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error().outermost(), "the signature is not valid base64");
}

} // namespace
} // namespace corvellan::shell::updater::minisign
