#include "config/build_settings.hpp"
#include "shell/services/updater/minisign.hpp"

#include "minisign_tool.hpp"
#include "scratch_folder.hpp"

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

// The trusted comment can be judged before the file is there: only the key's owner can have
// signed it, over these very signature bytes.
TEST(TrustedComment, HoldsOnlyAsSignedByTheKey) {
    corvellan::testing::ScratchFolder scratch;
    const corvellan::testing::MinisignKey program(scratch.make_folder("keys"), "program");
    const corvellan::testing::MinisignKey other(scratch.path() / "keys", "other");
    const auto file = scratch.write_file("package", "package\n");
    const auto key = parse_public_key(program.public_key_base64());
    ASSERT_TRUE(key);
    const auto read = [](const std::string& text) { return parse_signature(corvellan::testing::base64(text)).value(); };

    for (const bool legacy : {false, true}) {
        const Signature genuine = read(program.sign(file, legacy, "corvellan 1.0.3 linux-x86_64"));
        EXPECT_EQ(genuine.trusted_comment, "corvellan 1.0.3 linux-x86_64");
        EXPECT_TRUE(verify_trusted_comment(genuine, *key));
        EXPECT_TRUE(verify_file(file, genuine, *key));

        Signature changed = genuine;
        changed.trusted_comment = "corvellan 9.9.9 linux-x86_64";
        const auto refused = verify_trusted_comment(changed, *key);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().outermost(), "the signature's trusted comment does not match its signature");
        EXPECT_FALSE(verify_file(file, changed, *key));

        // A genuine comment and global signature do not vouch for other signature bytes.
        Signature moved = genuine;
        moved.signature =
            read(program.sign(scratch.write_file("other", "other\n"), legacy, genuine.trusted_comment)).signature;
        EXPECT_FALSE(verify_trusted_comment(moved, *key));
    }
    const auto by_other = verify_trusted_comment(read(other.sign(file, false, "corvellan 1.0.3 linux-x86_64")), *key);
    ASSERT_FALSE(by_other);
    EXPECT_TRUE(by_other.error().outermost().starts_with("the package was signed with another key"));
}

} // namespace
} // namespace corvellan::shell::updater::minisign
