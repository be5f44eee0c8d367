/*
 * Parses minisign public keys and signatures that arrive wrapped in an outer base64 layer, and
 * verifies files against them with libsodium's Ed25519. Both parsers decode the outer base64 to
 * text, split it into lines, and check the comment prefixes. They then decode the inner base64
 * lines into fixed-size fields, refusing any wrong length. verify_file checks the key id, then the
 * file signature, then the global signature over the signature bytes and the trusted comment. The
 * file signature covers the whole file for "Ed" and a BLAKE2b-512 hash of the file for "ED". Every
 * entry that uses the library calls ensure_sodium first.
 */
#include "shell/services/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvellan::shell::updater::minisign {
namespace {

using platform::Error;
using platform::fail;
using platform::Result;

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The function-local static runs sodium_init once, on the first call, and caches its result, so a
// failed initialisation is reported again on every later call.
Result<void> ensure_sodium() {
    static const int status = sodium_init();
    if (status < 0) return fail("the signature library could not be initialised");
    return {};
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // libsodium 1.0.18 reads every byte from 0x80 up as some base64 digit.
    if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return std::nullopt;
    // Room for any input length: 56 characters give 56/4*3+3 = 45 bytes; the real length comes
    // back in `length`.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With no ignore set, whitespace is not skipped, and the decode succeeds only when `end`
    // reached the end of the text, so any trailing character the decoder stops at fails.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    // Shrinks the buffer to the bytes actually decoded.
    bytes.resize(length);
    return bytes;
}

// The lines of a text file, a final line break optional and "\r\n" taken as one.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // "a\r\nb\n" gives "a" and "b": the final break adds no empty line, because the loop ends once
    // the text is empty. An empty line in the middle is kept: "a\n\nb" gives three lines.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Adds ensure_sodium before decoding, and names `what` in the failure, e.g. "the public key is not
// valid base64".
Result<std::string> decode_text(std::string_view base64_text, std::string_view what) {
    if (auto ready = ensure_sodium(); !ready) return fail(std::move(ready.error()));
    auto bytes = decode_base64(base64_text);
    if (!bytes) return fail(std::string(what) + " is not valid base64");
    return std::string(bytes->begin(), bytes->end());
}

// Copies exactly N bytes; the callers' size checks on the decoded bytes are what keep `from` in
// range.
template <std::size_t N> void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
    std::memcpy(out.data(), from, N);
}

// Owns one descriptor and closes it on destruction; it can be neither copied nor moved, hence the
// in-place Result in open_file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// The whole file, mapped rather than read, so that a large package does not take its size in memory.
class MappedFile {
public:
    // A size of 0 stands for nothing mapped (data may be null), and the destructor then skips
    // munmap.
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (size_ > 0) ::munmap(data_, size_);
    }
    [[nodiscard]] const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    void* data_;
    std::size_t size_;
};

Result<FileDescriptor> open_file(const std::filesystem::path& path) {
    int fd = -1;
    // Retried while open is interrupted by a signal; any other failure is returned with its errno.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(Error::from_errno(errno).add_context("the package cannot be read"));
    return Result<FileDescriptor>(std::in_place, fd);
}

// Reads in 256 KiB pieces, retrying on EINTR, so memory stays fixed whatever the package size; the
// 64-byte hash is what a prehashed signature signs.
Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> blake2b_512(const FileDescriptor& file) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno).add_context("the package cannot be read"));
        }
        if (got == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

// Yields false on a mismatch and a failure only when the file cannot be read, so verify_file can
// tell the two apart. Legacy signatures sign the whole message, hence one call over the mapped
// file.
Result<bool> verify_legacy(const FileDescriptor& file, const Signature& signature, const PublicKey& key) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return fail(Error::from_errno(errno).add_context("the package cannot be read"));
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = nullptr;
    // mmap refuses a zero length, so an empty file is not mapped.
    if (size > 0) {
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (data == MAP_FAILED) return fail(Error::from_errno(errno).add_context("the package cannot be read"));
    }
    const MappedFile mapped(data, size);
    // For an empty file, a valid pointer with length 0 still lets the signature be checked over
    // the empty message.
    static const std::uint8_t nothing = 0;
    return crypto_sign_verify_detached(signature.signature.data(), size > 0 ? mapped.data() : &nothing, mapped.size(),
                                       key.key.data()) == 0;
}

// Compared before any cryptography, so a package signed with another key fails with both ids in
// hexadecimal.
Result<void> require_key_id(const Signature& signature, const PublicKey& key) {
    if (signature.key_id != key.id)
        return fail("the package was signed with another key (key id " + key_id_hex(signature.key_id) + ", expected " +
                    key_id_hex(key.id) + ")");
    return {};
}

// The global signature covers the 64 signature bytes followed by the trusted comment's text (the
// line after "trusted comment: "), so neither can be changed, nor moved to another signature.
Result<void> verify_global_signature(const Signature& signature, const PublicKey& key) {
    // covered holds the 64 signature bytes and then the trusted comment's bytes, with nothing
    // between them.
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                    key.key.data()) != 0)
        return fail("the signature's trusted comment does not match its signature");
    return {};
}

} // namespace

std::string key_id_hex(const KeyId& id) {
    std::uint64_t value = 0;
    // Bytes are taken from last to first, so id[7] becomes the top byte; an id whose first byte is
    // 0x01 and the rest zero prints as "0000000000000001".
    for (std::size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
    // 16 hex digits plus the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// After the outer base64 come exactly two lines: an untrusted comment, then base64 of 42 bytes,
// made of "Ed", an 8-byte key id and the 32-byte key.
Result<PublicKey> parse_public_key(std::string_view base64_text) {
    auto text = decode_text(base64_text, "the public key");
    if (!text) return fail(std::move(text.error()));
    const auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail("the public key is not a minisign public key");
    const auto bytes = decode_base64(lines[1]);
    if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail("the public key is not a minisign public key");
    PublicKey key;
    copy_into(key.id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

Result<Signature> parse_signature(std::string_view base64_text) {
    auto text = decode_text(base64_text, "the signature");
    if (!text) return fail(std::move(text.error()));
    const auto lines = lines_of(*text);
    // Exactly four lines: untrusted comment, signature, trusted comment, global signature; a final
    // line break is allowed, because lines_of drops it.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail("the signature is not a minisign signature");
    const auto main = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // 74 bytes for the main line: 2 algorithm bytes, 8 of key id, 64 of signature; 64 for the
    // global one.
    if (!main || main->size() != 2 + 8 + 64 || !global || global->size() != 64)
        return fail("the signature is not a minisign signature");
    Signature signature;
    // The first two bytes pick the algorithm; anything other than "Ed" or "ED" is refused.
    const std::string_view algorithm(reinterpret_cast<const char*>(main->data()), 2);
    if (algorithm == "Ed") {
        signature.algorithm = Algorithm::Legacy;
    } else if (algorithm == "ED") {
        signature.algorithm = Algorithm::Prehashed;
    } else {
        return fail("the signature's algorithm is unknown");
    }
    copy_into(signature.key_id, main->data() + 2);
    copy_into(signature.signature, main->data() + 10);
    // The text after "trusted comment: ", which verify_global_signature appends to the signature
    // bytes.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(signature.global_signature, global->data());
    return signature;
}

// Checks only that the trusted comment belongs with the signature under this key; no file is read.
Result<void> verify_trusted_comment(const Signature& signature, const PublicKey& key) {
    if (auto ready = ensure_sodium(); !ready) return fail(std::move(ready.error()));
    if (auto same_key = require_key_id(signature, key); !same_key) return same_key;
    return verify_global_signature(signature, key);
}

Result<void> verify_file(const std::filesystem::path& path, const Signature& signature, const PublicKey& key) {
    if (auto ready = ensure_sodium(); !ready) return fail(std::move(ready.error()));
    if (auto same_key = require_key_id(signature, key); !same_key) return same_key;
    auto file = open_file(path);
    if (!file) return fail(std::move(file.error()));

    bool matches = false;
    // A prehashed signature signs the 64-byte BLAKE2b hash of the file, not the file itself.
    if (signature.algorithm == Algorithm::Prehashed) {
        auto hash = blake2b_512(*file);
        if (!hash) return fail(std::move(hash.error()));
        matches =
            crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(), key.key.data()) == 0;
    } else {
        auto verified = verify_legacy(*file, signature, key);
        if (!verified) return fail(std::move(verified.error()));
        matches = *verified;
    }
    // The file is checked before the global signature, so a package that fails both is reported as
    // not matching its signature.
    if (!matches) return fail("the package does not match its signature");
    return verify_global_signature(signature, key);
}

} // namespace corvellan::shell::updater::minisign
