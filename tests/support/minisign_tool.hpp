#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvellan::testing {

// A key pair made by Debian's minisign tool for one test, without a password, and signatures made
// with it: an implementation independent of the program's own.
class MinisignKey {
public:
    // Makes the pair in `folder` under the name `name`.
    MinisignKey(const std::filesystem::path& folder, std::string_view name);

    // The public key as the update setting takes it: base64 of the two-line key file.
    [[nodiscard]] std::string public_key_base64() const;
    // The signature file's text for `file`: prehashed ("ED"), or legacy ("Ed") when asked.
    [[nodiscard]] std::string sign(const std::filesystem::path& file, bool legacy = false,
                                   std::string_view trusted_comment = "timestamp:0\tfile:package") const;

private:
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

[[nodiscard]] std::string base64(std::string_view bytes);
[[nodiscard]] std::string unbase64(std::string_view text);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

} // namespace corvellan::testing
