#pragma once

#include "lib/contract/command.hpp"
#include "shell/application.hpp"
#include "shell/config.hpp"
#include "shell/services/updater/download.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::shell::updater {

// One message on a channel that a page passed to an operation as {"channel": <id>}. The messages
// of one channel are numbered from 0 in the order they are sent.
struct ChannelMessage {
    std::uint64_t channel = 0;
    std::uint64_t index = 0;
    // {"event":"Started","data":{"contentLength":n}}, {"event":"Progress","data":{"chunkLength":n}},
    // {"event":"Finished"}
    std::string json;
    // The page end of the call's channel; empty for a call that came from no page.
    lib::ChannelSender to_page;
};

// Delivers a channel message to the page that made the call. Any thread.
using SendToChannel = std::function<void(ChannelMessage)>;

struct UpdaterSettings {
    // The manifest's HTTPS addresses, tried in order until one answers a manifest.
    std::vector<std::string> endpoints;
    // Base64 of the two-line minisign public-key text that packages must be signed with.
    std::string pubkey;
    // The manifest's platform entry that this build installs; a release's signature names it.
    std::string target = "linux-x86_64";
    // The program's package name, which a release's signature names with its version and platform.
    std::string package_name = "corvellan";
    // The running version; only a manifest version above it by semantic-version precedence counts.
    SemanticVersion current_version;
    // Where packages are downloaded to (made when missing).
    std::filesystem::path cache_folder;
    // How large a package may be.
    DownloadLimits download_limits;
    // The running program, which an installed package replaces.
    std::filesystem::path executable;
#ifdef CORVELLAN_TEST_HOOKS
    // Certificate authorities to trust instead of the system's: the tests' own HTTPS server. Release
    // builds have no such setting.
    std::optional<std::filesystem::path> trust_anchor;
#endif
};

// The "updater" service: `check`, `download`, `download_and_install` and `install`. Each call runs
// as a task of the service's own and answers once from there; the service's tasks are stopped and
// joined when it goes away.
[[nodiscard]] std::unique_ptr<Service> make_updater_service(UpdaterSettings settings, SendToChannel send_to_channel);

// The program's delivery: each message goes to the calling page through its channel sender.
void send_to_calling_page(ChannelMessage message);

} // namespace corvellan::shell::updater
