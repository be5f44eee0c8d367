/*
 * Runs the update-key tool on a path in a scratch folder and checks what it produces. The printed
 * line must decode to a minisign public key text. The secret file must have mode 0600 and hold a
 * minisign secret key whose layout, key id and checksum agree with the public key. A signature
 * made with the secret key must verify for the signed message and fail for another. The helpers
 * decode base64 with libsodium, split a key text into its two lines, and read a file or the tool's
 * stdout in 512-byte chunks.
 */
#include "scratch_folder.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace corvellan::testing {
namespace {

using Bytes = std::vector<unsigned char>;

// Base64 never decodes to more bytes than its text has, so the text's size is enough room; the
// buffer is then shrunk to the decoded length. Bad input records a test failure but still returns,
// so the caller's size checks fail on the result too.
Bytes from_base64(const std::string& text) {
    Bytes out(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        ADD_FAILURE() << "not base64: " << text;
    out.resize(length);
    return out;
}

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The two lines of a minisign key text: its comment and its base64 body.
std::pair<std::string, std::string> lines_of(const std::string& text) {
    std::istringstream in(text);
    std::string comment;
    std::string body;
    // getline drops each newline; a text with one line leaves the body empty, which then fails the
    // later size assertions.
    std::getline(in, comment);
    std::getline(in, body);
    return {comment, body};
}

std::string read_file(const std::string& path) {
    std::string content;
    // A file that cannot be opened gives an empty string rather than an error, so the later
    // assertions on its content report the failure.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::array<char, 512> buffer{};
        // fread returns 0 at end of file or on error, which ends the loop.
        while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file))
            content.append(buffer.data(), got);
        std::fclose(file);
    }
    return content;
}

struct ToolRun {
    int status = -1;
    std::string output;
};

// Captures only the tool's stdout. status stays -1 when popen fails, and WIFEXITED(-1) does not
// pass the exit check.
ToolRun run_tool(const std::string& secret_path) {
    ToolRun run;
    // Single quotes make the shell pass the scratch path as one argument even if it contains
    // spaces.
    const std::string command = std::string(CORVELLAN_MAKE_UPDATE_KEY) + " '" + secret_path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), got);
    // pclose returns the wait status, which the test decodes with WIFEXITED and WEXITSTATUS.
    run.status = ::pclose(pipe);
    return run;
}

class MakeUpdateKey : public ::testing::Test {
protected:
    // sodium_init returns 0, or 1 if it was already initialised; only -1 means failure, hence the
    // >= 0 check.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
    ScratchFolder scratch_;
};

TEST_F(MakeUpdateKey, SignaturesMadeWithTheSecretKeyVerifyUnderThePrintedPublicKey) {
    const std::string secret_path = (scratch_.path() / "update.key").string();
    const ToolRun run = run_tool(secret_path);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;

    // The printed line is the base64 of the two-line public key text.
    std::string printed = run.output;
    ASSERT_TRUE(printed.ends_with('\n'));
    // Drops the trailing newline so that only the base64 text reaches sodium_base642bin.
    printed.pop_back();
    const auto [public_comment, public_body] = lines_of(text_of(from_base64(printed)));
    ASSERT_TRUE(public_comment.starts_with("untrusted comment: minisign public key: ")) << public_comment;
    const Bytes public_key = from_base64(public_body);
    // 2 algorithm bytes, an 8-byte key id and the 32-byte Ed25519 key make 42 bytes; the key
    // starts at offset 10.
    ASSERT_EQ(public_key.size(), 2 + 8 + crypto_sign_PUBLICKEYBYTES);
    EXPECT_EQ(public_key[0], 'E');
    EXPECT_EQ(public_key[1], 'd');

    struct stat status {};
    ASSERT_EQ(::stat(secret_path.c_str(), &status), 0);
    // Only the permission bits are compared, and they must be exactly owner read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    const std::string secret_text = read_file(secret_path);
    const auto [secret_comment, secret_body] = lines_of(secret_text);
    EXPECT_TRUE(secret_comment.starts_with("untrusted comment: minisign secret key ")) << secret_comment;
    const Bytes secret = from_base64(secret_body);
    // Algorithm, KDF, checksum algorithm, salt and limits, key id, secret key, checksum.
    constexpr std::size_t id_at = 2 + 2 + 2 + 32 + 8 + 8;
    constexpr std::size_t key_at = id_at + 8;
    constexpr std::size_t checksum_at = key_at + crypto_sign_SECRETKEYBYTES;
    // With the layout above, id_at is 54, key_at is 62 and checksum_at is 62 + 64 = 126, so the
    // body must be exactly 158 bytes.
    ASSERT_EQ(secret.size(), checksum_at + 32);
    // The length constructor keeps the two embedded NUL bytes, which a plain literal would cut off
    // at the first one.
    EXPECT_EQ(text_of(Bytes(secret.begin(), secret.begin() + 6)), std::string("Ed\0\0B2", 6));

    // One key id on both sides, and the same id in both comments.
    EXPECT_TRUE(std::equal(public_key.begin() + 2, public_key.begin() + 10, secret.begin() + id_at));
    // Compares the last space-separated word of each comment line.
    EXPECT_EQ(public_comment.substr(public_comment.rfind(' ') + 1),
              secret_comment.substr(secret_comment.rfind(' ') + 1));

    // The checksum covers the algorithm, the id and the secret key.
    Bytes checked{'E', 'd'};
    // The hashed input is the two algorithm bytes, the 8-byte id and the 64-byte secret key, 74
    // bytes in all.
    checked.insert(checked.end(), secret.begin() + id_at, secret.begin() + checksum_at);
    std::array<unsigned char, 32> checksum{};
    // An unkeyed 32-byte BLAKE2b hash, compared with the last 32 bytes of the secret body.
    crypto_generichash(checksum.data(), checksum.size(), checked.data(), checked.size(), nullptr, 0);
    EXPECT_TRUE(std::equal(checksum.begin(), checksum.end(), secret.begin() + checksum_at));

    // What the secret key signs, the public key verifies; another message does not.
    const std::string message = "corvellan-1.0.3.tar.gz";
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // secret.data() + key_at points at libsodium's 64-byte secret key, and public_key.data() + 10
    // skips the algorithm and the id.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret.data() + key_at);
    EXPECT_EQ(crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), public_key.data() + 10),
              0);
    const std::string other = "corvellan-1.0.4.tar.gz";
    // A message that differs by one character must make verification return nonzero.
    EXPECT_NE(crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(other.data()),
                                          other.size(), public_key.data() + 10),
              0);
}

} // namespace
} // namespace corvellan::testing
