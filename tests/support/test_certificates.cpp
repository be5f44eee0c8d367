/*
 * Creates a throwaway certificate authority and a server certificate it signs by running the
 * openssl tool three times. The first run makes a self-signed CA, the second a server key and
 * signing request, and the third signs that request with the CA key.
 */
#include "test_certificates.hpp"

#include "run_tool.hpp"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvellan::testing {

TestCertificates TestCertificates::make(const std::filesystem::path& folder) {
    TestCertificates made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const auto ca_key = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n";
    // Each run makes a new P-256 key, and -nodes leaves it unencrypted so no password is asked
    // for.
    const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"req", "-x509"};
    ca.insert(ca.end(), new_key.begin(), new_key.end());
    ca.insert(ca.end(), {"-keyout", ca_key.string(), "-out", made.ca_certificate.string(), "-days", "2", "-subj",
                         "/CN=Corvellan Test CA"});
    // req -x509 writes a self-signed certificate directly, so this certificate is the CA.
    run_tool("/usr/bin/openssl", ca);
    std::vector<std::string> server = {"req"};
    server.insert(server.end(), new_key.begin(), new_key.end());
    server.insert(server.end(),
                  {"-keyout", made.server_key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"});
    run_tool("/usr/bin/openssl", server);
    // -CAcreateserial makes the serial number file that openssl needs beside the CA, and -extfile
    // adds the extensions written above.
    run_tool("/usr/bin/openssl", {"x509", "-req", "-in", request.string(), "-CA", made.ca_certificate.string(),
                                  "-CAkey", ca_key.string(), "-CAcreateserial", "-days", "2", "-extfile",
                                  extensions.string(), "-out", made.server_certificate.string()});
    return made;
}

} // namespace corvellan::testing
