#pragma once

#include "lib/contract/command.hpp"
#include "shell/services/updater/updater_service.hpp"

#include "https_server.hpp"
#include "minisign_tool.hpp"
#include "scratch_folder.hpp"
#include "test_certificates.hpp"

#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvellan::shell::updater::testing {

using corvellan::testing::HttpsServer;
using corvellan::testing::MinisignKey;

// A local update server with a test CA, the program's key pair, a stand-in for the running
// executable and its cache folder, and the service set up against them.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest();
    ~UpdaterTest() override;

    // Starts the service with the current settings (tests may change them first).
    Service& service();
    // The next call starts a new service, which takes the settings as they are then.
    void restart_service() { service_.reset(); }
    // Calls an operation and waits for its one answer, failing the test when none comes in time.
    lib::Answer call(const std::string& command, boost::json::object arguments = {},
                     std::chrono::seconds patience = std::chrono::seconds(60));

    // The trusted comment that a release is signed with: "corvellan 1.2.0 linux-x86_64".
    [[nodiscard]] static std::string release(std::string_view version, std::string_view platform = "linux-x86_64");
    // The signature file's text of `content` signed by the program's key with `trusted_comment`.
    [[nodiscard]] std::string sign(const std::string& content, std::string_view trusted_comment, bool legacy = false);

    // A manifest naming `version` whose linux-x86_64 entry points at `package_url` with `signature`.
    [[nodiscard]] static std::string manifest(std::string_view version, const std::string& package_url,
                                              std::string_view signature_base64);
    // Serves `content` as the package and a manifest for it, signed as given; answers the rid.
    void publish(std::string_view version, const std::string& content, const std::string& signature_text);
    // check, expecting an update; answers its rid.
    std::uint64_t check_rid();

    // Everything in the cache folder, which a refused or finished download leaves empty.
    [[nodiscard]] std::vector<std::filesystem::path> cache_contents() const;

    corvellan::testing::ScratchFolder scratch;
    corvellan::testing::TestCertificates certificates;
    HttpsServer server;
    MinisignKey key;
    std::filesystem::path executable;
    std::filesystem::path cache;
    UpdaterSettings settings;

    std::mutex channel_mutex;
    std::vector<ChannelMessage> channel_messages;

private:
    std::unique_ptr<Service> service_;
};

} // namespace corvellan::shell::updater::testing
