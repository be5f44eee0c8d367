// Makes the key pair that signs update packages, in minisign's formats: the public key as the
// base64 text that the build setting CORVELLAN_UPDATE_PUBKEY takes, the secret key as an
// unencrypted minisign secret-key file (mode 0600) at the path given. The secret key never goes
// into the repository.
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string key_id_hex(const unsigned char* id) {
    // minisign shows the id as the little-endian 64-bit number in upper-case hex.
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | id[i];
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

void append(std::vector<unsigned char>& out, const unsigned char* data, std::size_t size) {
    out.insert(out.end(), data, data + size);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <secret-key-file>\n", argv[0]);
        return 2;
    }
    if (sodium_init() < 0) return 1;

    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);

    const unsigned char ed[] = {'E', 'd'};
    std::vector<unsigned char> public_bytes;
    append(public_bytes, ed, 2);
    append(public_bytes, id, 8);
    append(public_bytes, pk, sizeof pk);
    const std::string id_hex = key_id_hex(id);
    const std::string public_text =
        "untrusted comment: minisign public key: " + id_hex + "\n" + base64(public_bytes) + "\n";

    // Secret key layout: algorithm, KDF (none), checksum algorithm, KDF salt and limits (unused
    // without a KDF), then key id, secret key and a BLAKE2b checksum over algorithm, id and key.
    std::vector<unsigned char> secret_bytes;
    const unsigned char no_kdf[] = {0, 0};
    const unsigned char b2[] = {'B', '2'};
    append(secret_bytes, ed, 2);
    append(secret_bytes, no_kdf, 2);
    append(secret_bytes, b2, 2);
    secret_bytes.resize(secret_bytes.size() + 32 + 8 + 8, 0);
    append(secret_bytes, id, 8);
    append(secret_bytes, sk, sizeof sk);
    std::vector<unsigned char> checked;
    append(checked, ed, 2);
    append(checked, id, 8);
    append(checked, sk, sizeof sk);
    unsigned char checksum[32];
    crypto_generichash(checksum, sizeof checksum, checked.data(), checked.size(), nullptr, 0);
    append(secret_bytes, checksum, sizeof checksum);
    const std::string secret_text =
        "untrusted comment: minisign secret key " + id_hex + "\n" + base64(secret_bytes) + "\n";
    sodium_memzero(sk, sizeof sk);

    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written =
        ::write(fd, secret_text.data(), secret_text.size()) == static_cast<ssize_t>(secret_text.size());
    ::close(fd);
    if (!written) {
        std::perror(argv[1]);
        return 1;
    }

    std::vector<unsigned char> public_text_bytes(public_text.begin(), public_text.end());
    std::printf("%s\n", base64(public_text_bytes).c_str());
    return 0;
}
