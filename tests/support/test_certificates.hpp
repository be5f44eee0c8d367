#pragma once

#include <filesystem>

namespace corvellan::testing {

// A certificate authority made for one test and a server certificate for 127.0.0.1 that it signed,
// as PEM files in `folder` (made with the openssl tool).
struct TestCertificates {
    std::filesystem::path ca_certificate;
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;

    static TestCertificates make(const std::filesystem::path& folder);
};

} // namespace corvellan::testing
