#include "shell/services/updater/updater_service.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/http/http.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/log/log.hpp"
#include "platform/threads/tasks.hpp"
#include "shell/services/updater/download.hpp"
#include "shell/services/updater/install.hpp"
#include "shell/services/updater/manifest.hpp"
#include "shell/services/updater/minisign.hpp"
#include "shell/services/updater/progress_channel.hpp"
#include "shell/services/updater/release_signature.hpp"
#include "shell/services/updater/update_table.hpp"
#include "shell/services/updater/version.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>

namespace corvellan::shell::updater {
namespace {

using platform::Error;
using platform::fail;
using platform::prefixed;
using platform::Result;

constexpr std::string_view service_name = "updater";
// The answer to a call whose task the system could not start.
constexpr std::string_view task_start_failed = "cannot start a task";

// The package's signature and the built-in key, read for one update and held to the release its
// manifest names before anything is downloaded.
struct Verifier {
    minisign::Signature signature;
    minisign::PublicKey key;

    static Result<Verifier> create(const Manifest& manifest, const UpdaterSettings& settings) {
        auto key = minisign::parse_public_key(settings.pubkey);
        if (!key) return fail(prefixed(std::move(key.error()), "The update public key cannot be used: "));
        auto signature = minisign::parse_signature(manifest.package.signature);
        if (!signature) return fail(prefixed(std::move(signature.error()), refused_prefix));
        // The manifest is not signed and may lie about the version; the signature's comment cannot.
        const ExpectedRelease expected{settings.package_name, manifest.version, settings.target};
        if (auto release = require_release(*signature, *key, expected); !release)
            return fail(prefixed(std::move(release.error()), refused_prefix));
        return Verifier{std::move(*signature), *key};
    }

    [[nodiscard]] Result<void> verify(const std::filesystem::path& file) const {
        auto verified = minisign::verify_file(file, signature, key);
        if (!verified) return fail(prefixed(std::move(verified.error()), refused_prefix));
        return {};
    }

    static constexpr std::string_view refused_prefix = "The update package was refused: ";
};

// The outermost text, with every cause below it that it does not already hold: the whole story
// once, for the log.
std::string full_text(const Error& error) {
    std::string text = error.outermost();
    const auto& chain = error.chain();
    for (auto cause = std::next(chain.rbegin()); cause != chain.rend(); ++cause) {
        if (text.find(*cause) == std::string::npos) text += ": " + *cause;
    }
    return text;
}

class UpdaterService final : public Service {
public:
    UpdaterService(UpdaterSettings settings, SendToChannel send_to_channel)
        : settings_(std::move(settings)),
          send_to_channel_(std::move(send_to_channel)), current_{settings_.current_version, {}} {
#ifdef CORVELLAN_TEST_HOOKS
        transport_.trust_anchor = settings_.trust_anchor;
#endif
        auto client = platform::http::Client::create();
        if (client)
            client_.emplace(std::move(*client));
        else
            client_error_ = std::move(client.error());
    }

    [[nodiscard]] std::string_view name() const override { return service_name; }

    Result<void> initialize(Application&) override { return {}; }

    bool end(std::chrono::steady_clock::time_point deadline) override {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return tasks_.end(std::max(left, std::chrono::milliseconds::zero()));
    }

    void invoke(std::string_view command, ServiceCall call) override {
        auto held = std::make_shared<lib::Call>(std::move(call.call));
        auto started = tasks_.spawn([this, held, command = std::string(command)](std::stop_token stop) {
            held->responder.respond(answer(command, run(command, *held, stop), stop));
        });
        if (!started) held->responder.respond(std::unexpected(std::string(task_start_failed)));
    }

private:
    // Every failure is logged whole, and answered with its outermost text.
    static lib::Answer answer(const std::string& command, Result<std::string> outcome, const std::stop_token& stop) {
        if (outcome) return std::move(*outcome);
        if (!stop.stop_requested())
            log::warn(log::target::lib, "plugin:updater|{} failed: {}", command, full_text(outcome.error()));
        return std::unexpected(outcome.error().outermost());
    }

    Result<std::string> run(const std::string& command, const lib::Call& call, std::stop_token stop) {
        if (!client_) return fail(*client_error_);
        if (command == "check") return check(stop);
        if (command == "download") return download(call, stop, Then::Keep);
        if (command == "install") return install(call);
        if (command == "download_and_install") return download(call, stop, Then::Install);
        return fail(lib::command_not_found("plugin:updater|" + command));
    }

    // An update is offered only when it can be installed: its signature names the very release
    // the manifest announces, and this copy of the program can be replaced by this user.
    Result<std::string> check(std::stop_token stop) {
        if (settings_.endpoints.empty()) return fail("No update endpoint is configured");
        std::optional<Error> last_failure;
        for (const auto& endpoint : settings_.endpoints) {
            auto manifest = fetch_manifest(*client_, endpoint, settings_.target, transport_, stop);
            if (!manifest) {
                last_failure = std::move(manifest.error());
                continue;
            }
            if (!is_newer(manifest->version)) return std::string("null");
            if (auto usable = installable(*manifest); !usable) return fail(std::move(usable.error()));
            const std::uint64_t rid = table_.add(PendingUpdate{*manifest, std::nullopt});
            return metadata(rid, *manifest);
        }
        return fail(std::move(*last_failure));
    }

    Result<Verifier> installable(const Manifest& manifest) const {
        auto verifier = Verifier::create(manifest, settings_);
        if (!verifier) return verifier;
        if (auto replaceable = require_replaceable(settings_.executable); !replaceable)
            return fail(std::move(replaceable.error()));
        return verifier;
    }

    enum class Then { Keep, Install };

    // `download` keeps the verified package for a later `install`; `download_and_install` installs
    // it at once, and a package it could not install goes with the failure.
    Result<std::string> download(const lib::Call& call, std::stop_token stop, Then then) {
        auto claim = claim_update(call);
        if (!claim) return fail(std::move(claim.error()));
        auto channel = read_channel_argument(call, "onEvent");
        if (!channel) return fail(std::move(channel.error()));
        // Held to what it must be before a byte is fetched.
        auto verifier = installable((*claim)->manifest);
        if (!verifier) return fail(std::move(verifier.error()));
        auto package = fetch_verified_package((*claim)->manifest.package, *verifier, *channel,
                                              call.responder.channel_sender(), stop);
        if (!package) return fail(std::move(package.error()));
        if (then == Then::Keep) {
            (*claim)->package = std::move(*package);
            return std::string("null");
        }
        if (auto installed = install_verified(*verifier, package->file()); !installed)
            return fail(std::move(installed.error()));
        claim->finish();
        return std::string("null");
    }

    Result<std::string> install(const lib::Call& call) {
        auto claim = claim_update(call);
        if (!claim) return fail(std::move(claim.error()));
        if (!(*claim)->package) return fail("The update has not been downloaded");
        auto verifier = installable((*claim)->manifest);
        if (!verifier) return fail(std::move(verifier.error()));
        if (auto installed = install_verified(*verifier, (*claim)->package->file()); !installed)
            return fail(std::move(installed.error()));
        claim->finish();
        return std::string("null");
    }

    // The update that the call's `rid` names, held for this call. Only a newer version than the
    // running one is ever worked on: no downgrade, no reinstall.
    Result<UpdateClaim> claim_update(const lib::Call& call) {
        auto rid = lib::read_unsigned_argument(call, "rid");
        if (!rid) return fail(std::move(rid.error()));
        auto claim = table_.claim(*rid);
        if (!claim)
            return fail(claim.error() == UpdateTable::ClaimFailure::InUse
                            ? "The update " + std::to_string(*rid) + " is already being worked on"
                            : "No update has the resource id " + std::to_string(*rid));
        const Version& version = (*claim)->manifest.version;
        if (!is_newer(version))
            return fail("The update " + version.text() + " is not newer than the running version " + current_.text());
        return std::move(*claim);
    }

    // Downloads the package and keeps it only when its signature holds; progress goes to the channel.
    Result<DownloadedPackage> fetch_verified_package(const Package& package, const Verifier& verifier,
                                                     std::uint64_t channel, lib::ChannelSender to_page,
                                                     std::stop_token stop) {
        ProgressChannel progress(channel, std::move(to_page), send_to_channel_);
        auto downloaded = download_package(*client_, package.url, settings_.cache_folder, transport_,
                                           settings_.download_limits, progress.observer(), stop);
        if (!downloaded) return fail(std::move(downloaded.error()));
        progress.finished();
        if (auto verified = verifier.verify(downloaded->file()); !verified) return fail(std::move(verified.error()));
        return downloaded;
    }

    // Checks the signature again on the very bytes that are about to replace the program.
    Result<void> install_verified(const Verifier& verifier, const std::filesystem::path& file) const {
        return install_package(file, settings_.executable,
                               [&](const std::filesystem::path& staged) { return verifier.verify(staged); });
    }

    [[nodiscard]] bool is_newer(const Version& version) const { return compare_precedence(version, current_) > 0; }

    [[nodiscard]] std::string metadata(std::uint64_t rid, const Manifest& manifest) const {
        platform::json::Writer out;
        out.begin_object();
        out.key("rid").unsigned_integer(rid);
        out.key("currentVersion").string(current_.text());
        out.key("version").string(manifest.version.text());
        out.key("date").optional_string(manifest.pub_date);
        out.key("body").string(manifest.notes);
        out.key("rawJson").raw(manifest.raw_json);
        return out.end_object().take();
    }

    UpdaterSettings settings_;
    SendToChannel send_to_channel_;
    Version current_;
    Transport transport_;
    std::optional<platform::http::Client> client_;
    std::optional<Error> client_error_;
    UpdateTable table_;
    // Last, so that it goes first: going away, it asks its tasks to stop and joins them, as they
    // use everything above.
    platform::TaskSet tasks_;
};

} // namespace

std::unique_ptr<Service> make_updater_service(UpdaterSettings settings, SendToChannel send_to_channel) {
    return std::make_unique<UpdaterService>(std::move(settings), std::move(send_to_channel));
}

} // namespace corvellan::shell::updater
