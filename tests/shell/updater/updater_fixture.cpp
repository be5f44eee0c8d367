#include "updater_fixture.hpp"

#include "platform/json/json_writer.hpp"

#include <boost/json/parse.hpp>

#include <chrono>
#include <fstream>
#include <future>

namespace corvellan::shell::updater::testing {

namespace {

// Exists so that certificates can be built in the member initialiser list from scratch, which is
// declared, and therefore constructed, before it.
corvellan::testing::TestCertificates make_certificates(const corvellan::testing::ScratchFolder& scratch) {
    return corvellan::testing::TestCertificates::make(scratch.make_folder("tls"));
}

} // namespace

// Members are built in declaration order: scratch first, then certificates, then server, which
// needs the certificate and key that certificates made.
UpdaterTest::UpdaterTest()
    : certificates(make_certificates(scratch)), server(certificates.server_certificate, certificates.server_key),
      key(scratch.make_folder("keys"), "program"), executable(scratch.write_file("app/corvellan", "old program\n")),
      cache(scratch.path() / "cache" / "com.corvellan.app") {
    std::filesystem::permissions(executable, std::filesystem::perms(0750));
    settings.endpoints = {server.url("/downloads/corvellan/latest.json")};
    settings.pubkey = key.public_key_base64();
    // 1.0.2 is the version the service treats as installed.
    settings.current_version = SemanticVersion{1, 0, 2};
    settings.cache_folder = cache;
    settings.executable = executable;
    settings.trust_anchor = certificates.ca_certificate;
}

UpdaterTest::~UpdaterTest() = default;

// Created lazily, so the settings copied into the service are the ones in place at the first call,
// or at the first call after restart_service.
Service& UpdaterTest::service() {
    if (!service_)
        service_ = make_updater_service(settings, [this](ChannelMessage message) {
            // The callback may run on a thread of the service's own, so each push into
            // channel_messages is taken under channel_mutex.
            std::lock_guard lock(channel_mutex);
            channel_messages.push_back(std::move(message));
        });
    return *service_;
}

lib::Answer UpdaterTest::call(const std::string& command, boost::json::object arguments,
                              std::chrono::seconds patience) {
    // The promise is fulfilled by the responder, and the test thread waits on its future.
    std::promise<lib::Answer> answered;
    auto answer = answered.get_future();
    lib::Call request{command, std::move(arguments),
                      lib::Responder([&answered](lib::Answer value) { answered.set_value(std::move(value)); })};
    service().invoke(command, shell::ServiceCall{std::move(request), "main", "test-page"});
    if (answer.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << command << " did not answer";
        // An error answer lets the test go on and report, instead of blocking on a service that
        // never replies.
        return std::unexpected(std::string("no answer"));
    }
    return answer.get();
}

std::string UpdaterTest::release(std::string_view version, std::string_view platform) {
    return "corvellan " + std::string(version) + " " + std::string(platform);
}

std::string UpdaterTest::sign(const std::string& content, std::string_view trusted_comment, bool legacy) {
    const auto file = scratch.write_file("packages/new", content);
    // The signature is made over the file just written; each call rewrites packages/new with the
    // new content.
    return key.sign(file, legacy, trusted_comment);
}

std::string UpdaterTest::manifest(std::string_view version, const std::string& package_url,
                                  std::string_view signature_base64) {
    platform::json::Writer out;
    // A windows-x86_64 entry with a placeholder URL and an empty signature sits beside the linux
    // one, so the manifest always lists more than one platform.
    out.begin_object().key("version").string(version).key("notes").string("Corrections et nouveautés");
    out.key("pub_date").string("2026-12-01T10:30:00Z").key("platforms").begin_object();
    out.key("windows-x86_64").begin_object().key("url").string("https://127.0.0.1/none").key("signature").string("");
    out.end_object();
    out.key("linux-x86_64").begin_object().key("url").string(package_url).key("signature").string(signature_base64);
    // The three end_object calls close the linux entry, then platforms, then the root object.
    return out.end_object().end_object().end_object().take();
}

void UpdaterTest::publish(std::string_view version, const std::string& content, const std::string& signature_text) {
    server.serve("/packages/corvellan", HttpsServer::Reply::content(content));
    server.serve("/downloads/corvellan/latest.json",
                 HttpsServer::Reply::json(
                     manifest(version, server.url("/packages/corvellan"), corvellan::testing::base64(signature_text))));
}

std::uint64_t UpdaterTest::check_rid() {
    auto answer = call("check");
    if (!answer) {
        ADD_FAILURE() << "check failed: " << answer.error();
        return 0;
    }
    // The answer is JSON text, and only an object carries update metadata; any other value counts
    // as no update.
    const auto metadata = boost::json::parse(*answer);
    if (!metadata.is_object()) {
        ADD_FAILURE() << "check found no update: " << *answer;
        return 0;
    }
    // at throws when rid is absent, which surfaces as an error in the test.
    return metadata.at("rid").to_number<std::uint64_t>();
}

std::vector<std::filesystem::path> UpdaterTest::cache_contents() const {
    std::vector<std::filesystem::path> found;
    // A cache folder that was never created counts as empty.
    if (!std::filesystem::exists(cache)) return found;
    // The walk is recursive, so nested files and the folders holding them are both listed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache)) found.push_back(entry.path());
    return found;
}

} // namespace corvellan::shell::updater::testing
