/*
 * Makes minisign keys and signatures for tests by running the minisign tool, and converts between
 * bytes and base64 with OpenSSL's block codec. The constructor creates the key files once, and
 * each sign call reads back the signature file the tool wrote. Any failed run throws through
 * run_tool.
 */
#include "minisign_tool.hpp"

#include "run_tool.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace corvellan::testing {

// Both key paths come from the folder and name alone, so a second key in the same folder needs a
// different name.
MinisignKey::MinisignKey(const std::filesystem::path& folder, std::string_view name)
    : public_key_(folder / (std::string(name) + ".pub")), secret_key_(folder / (std::string(name) + ".key")) {
    // -W asks minisign for a key without a password, so the tool never waits for input.
    run_tool("/usr/bin/minisign", {"-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()});
}

std::string MinisignKey::public_key_base64() const { return base64(read_file(public_key_)); }

std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy, std::string_view trusted_comment) const {
    const auto signature = file.string() + ".minisig";
    // Removing any earlier signature first means the file read back is the one this call writes.
    std::filesystem::remove(signature);
    std::vector<std::string> arguments = {"-S",      "-s", secret_key_.string(),        "-m", file.string(), "-x",
                                          signature, "-t", std::string(trusted_comment)};
    // -l asks minisign for a legacy signature instead of a prehashed one.
    if (legacy) arguments.emplace_back("-l");
    run_tool("/usr/bin/minisign", arguments);
    return read_file(signature);
}

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one because EVP_EncodeBlock also
    // writes a terminating NUL; 5 bytes need 8 characters plus 1.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so resizing drops it.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string unbase64(std::string_view text) {
    // The decoder writes three bytes for every four characters; the spare three give headroom.
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // EVP_DecodeBlock returns -1 for input that is not base64.
    if (length < 0) throw std::runtime_error("not base64");
    out.resize(static_cast<std::size_t>(length));
    // The block decoder keeps the bytes that padding stands for.
    if (text.ends_with("=="))
        out.resize(out.size() - 2);
    else if (text.ends_with("="))
        out.resize(out.size() - 1);
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps every byte as it is in the file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace corvellan::testing
