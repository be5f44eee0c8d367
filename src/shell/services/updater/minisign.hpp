#pragma once

#include "platform/error/error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// minisign signatures, read from their text forms and checked with Ed25519 (libsodium).
//
// A public key is two lines: an untrusted comment, then the base64 of "Ed", the 8-byte key id and
// the 32-byte key. A signature file is four lines: an untrusted comment; the base64 of the
// algorithm ("Ed": the signature covers the file itself; "ED": it covers the file's BLAKE2b-512
// hash), the key id and the 64-byte signature; "trusted comment: " and its text; the base64 of the
// global signature, which covers the signature bytes followed by the trusted comment's text.
namespace corvellan::shell::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { Legacy, Prehashed };

struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key as the build settings hold it: the base64 of the two-line key text.
platform::Result<PublicKey> parse_public_key(std::string_view base64_text);
// The signature as update manifests hold it: the base64 of the signature file's text.
platform::Result<Signature> parse_signature(std::string_view base64_text);

// minisign's way of showing a key id: the little-endian number in upper-case hex.
[[nodiscard]] std::string key_id_hex(const KeyId& id);

// Checks that the signature's trusted comment is the one the key's owner signed: the key ids
// agree and the global signature holds over the signature bytes and the comment. Needs no file,
// so what the comment says can be judged before anything is downloaded.
platform::Result<void> verify_trusted_comment(const Signature& signature, const PublicKey& key);

// Checks the file at `path` against the signature and the key, its trusted comment included. The
// failure says what did not hold.
platform::Result<void> verify_file(const std::filesystem::path& path, const Signature& signature, const PublicKey& key);

} // namespace corvellan::shell::updater::minisign
