// Peak resident memory of downloading and verifying one update package: the package streams to a
// file in the cache folder and its signature is checked from that file, so a package of hundreds of
// megabytes must cost no more memory than a tiny one.
//   update_download_memory <bytes> [legacy]
// The HTTPS server runs in a child process, so that only the downloading process is measured;
// "legacy" signs with minisign's legacy algorithm, whose check reads the whole file at once (mapped).

#include "shell/services/updater/download.hpp"
#include "shell/services/updater/minisign.hpp"

#include "child_server.hpp"
#include "https_server.hpp"
#include "measuring.hpp"
#include "minisign_tool.hpp"
#include "test_certificates.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace corvellan;
namespace fs = std::filesystem;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: update_download_memory <bytes> [legacy]\n");
        return 2;
    }
    const std::uint64_t bytes = std::strtoull(argv[1], nullptr, 10);
    const bool legacy = argc == 3 && std::string(argv[2]) == "legacy";

    std::string pattern = (fs::temp_directory_path() / "corvellan-update-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path folder(pattern);
    const auto package = folder / "package";
    bench::write_patterned_file(package, bytes);
    std::optional<bench::QuietOutput> quiet(std::in_place);
    const auto certificates = testing::TestCertificates::make(folder);
    const testing::MinisignKey key(folder, "bench");
    const std::string signature_text = key.sign(package, legacy);
    quiet.reset();

    std::optional<bench::ChildServer> server;
    server.emplace([&](const bench::ChildServer::Release& serve_until_released) {
        testing::HttpsServer https(certificates.server_certificate, certificates.server_key);
        https.serve("/package", testing::HttpsServer::Reply::from_file(package));
        const std::string url = https.url("/package");
        serve_until_released(std::stoi(url.substr(url.rfind(':') + 1)));
    });
    const int port = server->port();

    const long before = bench::peak_resident_kib();
    auto client = platform::http::Client::create();
    if (!client) return 1;
    const shell::updater::Transport transport{certificates.ca_certificate};
    std::uint64_t received = 0;
    const shell::updater::DownloadObserver observer{{}, [&](std::uint64_t length) { received += length; }};
    const auto started = std::chrono::steady_clock::now();
    auto downloaded =
        shell::updater::download_package(*client, "https://127.0.0.1:" + std::to_string(port) + "/package",
                                         folder / "cache", transport, shell::updater::DownloadLimits{}, observer);
    const double download_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long after_download = bench::peak_resident_kib();
    platform::Result<void> verified = platform::fail("not downloaded");
    if (downloaded) {
        auto signature = shell::updater::minisign::parse_signature(testing::base64(signature_text));
        auto public_key = shell::updater::minisign::parse_public_key(key.public_key_base64());
        if (signature && public_key)
            verified = shell::updater::minisign::verify_file(downloaded->file(), *signature, *public_key);
    }
    const long peak = bench::peak_resident_kib();
    server.reset();
    downloaded = platform::fail("done");
    fs::remove_all(folder);
    if (!verified) {
        std::fprintf(stderr, "download or verification failed: %s\n", verified.error().describe().c_str());
        return 1;
    }
    std::printf("package %llu bytes (%s), %llu received in %.2f s (%.0f MB/s); peak RSS %ld KiB before, %ld KiB after "
                "the download, %ld KiB after the verification\n",
                static_cast<unsigned long long>(bytes), legacy ? "legacy signature" : "prehashed signature",
                static_cast<unsigned long long>(received), download_seconds,
                download_seconds > 0 ? static_cast<double>(bytes) / 1e6 / download_seconds : 0.0, before,
                after_download, peak);
    return received == bytes ? 0 : 1;
}
