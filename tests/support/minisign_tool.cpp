#include "minisign_tool.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvellan::testing {
namespace {

void run(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

MinisignKey::MinisignKey(const std::filesystem::path& folder, std::string_view name)
    : public_key_(folder / (std::string(name) + ".pub")), secret_key_(folder / (std::string(name) + ".key")) {
    run("minisign -G -W -p " + shell_quoted(public_key_.string()) + " -s " + shell_quoted(secret_key_.string()));
}

std::string MinisignKey::public_key_base64() const { return base64(read_file(public_key_)); }

std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy, std::string_view trusted_comment) const {
    const auto signature = file.string() + ".minisig";
    std::filesystem::remove(signature);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + shell_quoted(secret_key_.string()) + " -m " +
        shell_quoted(file.string()) + " -x " + shell_quoted(signature) + " -t " + shell_quoted(trusted_comment));
    return read_file(signature);
}

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string unbase64(std::string_view text) {
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace corvellan::testing
