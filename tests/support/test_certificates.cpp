#include "test_certificates.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace corvellan::testing {
namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

} // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& folder) {
    TestCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const auto ca_key = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n";
    const std::string key_options = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + key_options + " -keyout " + shell_quoted(ca_key) + " -out " +
        shell_quoted(made.ca_certificate) + " -days 2 -subj '/CN=Corvellan Test CA'");
    run("openssl req" + key_options + " -keyout " + shell_quoted(made.server_key) + " -out " + shell_quoted(request) +
        " -subj '/CN=127.0.0.1'");
    run("openssl x509 -req -in " + shell_quoted(request) + " -CA " + shell_quoted(made.ca_certificate) + " -CAkey " +
        shell_quoted(ca_key) + " -CAcreateserial -days 2 -extfile " + shell_quoted(extensions) + " -out " +
        shell_quoted(made.server_certificate));
    return made;
}

} // namespace corvellan::testing
