/*
 * Tests the updater's download, install and download_and_install calls. A signed package replaces
 * the program in one step with its mode kept, and progress events arrive numbered on the channel
 * given. Each refusal leaves the program and the cache as they were: forged signatures, plain
 * HTTP, another host's certificate, a missing package, sizes over the limit, bad arguments, or a
 * folder this user cannot change. The fixture publishes a manifest and package on a local HTTPS
 * server, check_rid obtains the offered update's rid, and later calls name it.
 */
#include "small_device.hpp"
#include "shell/services/updater/install.hpp"
#include "updater_fixture.hpp"

#include <boost/json/parse.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvellan::shell::updater::testing {
namespace {

using corvellan::testing::base64;
using corvellan::testing::read_file;
using corvellan::testing::unbase64;
using ::testing::IsEmpty;

// A seeded generator: the same seed yields the same bytes, and different seeds give the tests
// different packages.
std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(count, '\0');
    for (auto& c : out) c = static_cast<char>(engine() & 0xFF);
    return out;
}

std::filesystem::perms mode_of(const std::filesystem::path& path) {
    // status follows links, so this is the mode of the file the path leads to.
    return std::filesystem::status(path).permissions();
}

// The onEvent argument: an object naming the channel that progress events are sent on.
boost::json::object on_event(std::uint64_t channel) { return {{"channel", channel}}; }

class UpdaterInstall : public UpdaterTest {
protected:
    // The package signed by the program's key as the release 1.2.0, which the tests publish.
    std::string sign_release(const std::string& content, bool legacy = false) {
        // Signs as release 1.2.0, the version the tests publish, so the trusted comment matches
        // the manifest. legacy picks the other signature form.
        return sign(content, release("1.2.0"), legacy);
    }

    void expect_program_untouched(const std::string& name) {
        EXPECT_EQ(read_file(executable), "old program\n") << name;
        EXPECT_EQ(mode_of(executable), std::filesystem::perms(0750)) << name;
        // Exactly one entry in the program's folder means no temporary or backup file was left
        // beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(executable.parent_path()), {}), 1)
            << name << ": something was left beside the program";
    }

    // Starts `download_and_install` of a package whose body the server stalls after 64 KiB, and
    // waits until it has begun to arrive; gives the call's answer to come.
    std::future<lib::Answer> start_stalled_download(unsigned seed) {
        // 512 KiB, of which the server sends 64 KiB and then stalls, so the call stays in flight.
        const std::string package = random_bytes(512 * 1024, seed);
        publish("1.2.0", package, sign_release(package));
        server.serve("/packages/corvellan", HttpsServer::Reply::stalled(package, 64 * 1024));
        const std::uint64_t rid = check_rid();

        // Held by a shared_ptr inside the responder, so the promise lives as long as the
        // responder, whenever and on whichever thread the service answers.
        auto answered = std::make_shared<std::promise<lib::Answer>>();
        auto answer = answered->get_future();
        boost::json::object arguments = {{"rid", rid}, {"onEvent", on_event(4)}};
        service().invoke("download_and_install",
                         shell::ServiceCall{lib::Call{"download_and_install", std::move(arguments),
                                                      lib::Responder([answered](lib::Answer value) {
                                                          answered->set_value(std::move(value));
                                                      })},
                                            "main", "test-page"});
        const auto progressing = [&] {
            std::lock_guard lock(channel_mutex);
            return channel_messages.size() >= 2;
        };
        // Polls up to 1000 times at 10 ms, about 10 s, for two channel messages: Started and at
        // least one more.
        for (int i = 0; i < 1000 && !progressing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(progressing());
        return answer;
    }
};

TEST_F(UpdaterInstall, ASignedPackageReplacesTheProgramAtomicallyAndKeepsItsMode) {
    for (const bool legacy : {false, true}) {
        // Both signature forms are installed in turn, with the old program and its mode restored
        // first each time.
        const std::string name = legacy ? "legacy" : "prehashed";
        const std::string old_program = "old program\n";
        scratch.write_file("app/corvellan", old_program);
        std::filesystem::permissions(executable, std::filesystem::perms(0750));
        // Large enough that a copy in place would be seen half written.
        const std::string package = random_bytes(6 * 1024 * 1024 + 123, legacy ? 2 : 1);
        publish("1.2.0", package, sign_release(package, legacy));
        restart_service();
        const std::uint64_t rid = check_rid();

        std::atomic<bool> installing = true;
        std::atomic<int> reads = 0, partial_reads = 0;
        // Reads the program continuously while the call runs. A read that is neither the whole old
        // program nor the whole package counts as partial.
        std::jthread reader([&] {
            while (installing) {
                const std::string seen = read_file(executable);
                ++reads;
                if (seen != old_program && seen != package) ++partial_reads;
            }
        });
        auto answer = call("download_and_install", {{"rid", rid}, {"onEvent", on_event(9)}});
        // Stopped only after the call has answered, so the reader covers the moment of
        // replacement.
        installing = false;
        reader.join();

        ASSERT_TRUE(answer) << name << ": " << answer.error();
        EXPECT_EQ(*answer, "null");
        EXPECT_TRUE(read_file(executable) == package) << name;
        EXPECT_EQ(mode_of(executable), std::filesystem::perms(0750)) << name;
        EXPECT_GT(reads, 0);
        EXPECT_EQ(partial_reads, 0) << name << ": a reader saw a partial program";
        // After a successful install nothing is left in the cache or beside the program.
        EXPECT_THAT(cache_contents(), IsEmpty()) << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(executable.parent_path()), {}), 1) << name;

        // Started with the length, a Progress per piece adding up to it, then Finished; numbered from 0.
        std::lock_guard lock(channel_mutex);
        ASSERT_GE(channel_messages.size(), 3u);
        std::uint64_t received = 0;
        // Started and Finished are compared as exact text, so their key order and spacing are
        // fixed too. The Progress messages are parsed instead.
        for (std::size_t i = 0; i < channel_messages.size(); ++i) {
            const auto& message = channel_messages[i];
            EXPECT_EQ(message.channel, 9u);
            EXPECT_EQ(message.index, i);
            const auto json = boost::json::parse(message.json).as_object();
            if (i == 0) {
                EXPECT_EQ(message.json,
                          R"({"event":"Started","data":{"contentLength":)" + std::to_string(package.size()) + "}}");
            } else if (i + 1 == channel_messages.size()) {
                EXPECT_EQ(message.json, R"({"event":"Finished"})");
            } else {
                EXPECT_EQ(json.at("event"), "Progress");
                received += json.at("data").at("chunkLength").to_number<std::uint64_t>();
            }
        }
        EXPECT_EQ(received, package.size());
        // Cleared under the lock, so the second round is checked on its own messages, again
        // numbered from 0.
        channel_messages.clear();
    }
}

TEST_F(UpdaterInstall, DownloadThenInstallInstallsTheVerifiedPackage) {
    const std::string package = random_bytes(300 * 1024, 3);
    publish("1.2.0", package, sign_release(package));
    // Sent chunked, so no length is announced and Started carries a null contentLength.
    auto chunked = HttpsServer::Reply::content(package);
    chunked.chunked = true;
    server.serve("/packages/corvellan", chunked);
    const std::uint64_t rid = check_rid();

    // Installing before downloading is refused, and the rid stays usable for the calls below.
    auto early = call("install", {{"rid", rid}});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "The update has not been downloaded");

    auto downloaded = call("download", {{"rid", rid}, {"onEvent", on_event(1)}});
    ASSERT_TRUE(downloaded) << downloaded.error();
    {
        std::lock_guard lock(channel_mutex);
        ASSERT_FALSE(channel_messages.empty());
        EXPECT_EQ(channel_messages.front().json, R"({"event":"Started","data":{"contentLength":null}})")
            << "no length was announced";
    }
    EXPECT_EQ(read_file(executable), "old program\n");
    EXPECT_EQ(cache_contents().size(), 2u) << "the download's folder and its file";

    // install replaces the program from the downloaded file and empties the cache.
    auto installed = call("install", {{"rid", rid}});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(read_file(executable) == package);
    EXPECT_THAT(cache_contents(), IsEmpty());

    // The update is over: its rid names nothing now.
    auto again = call("install", {{"rid", rid}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "No update has the resource id " + std::to_string(rid));
}

TEST_F(UpdaterInstall, EveryForgeryIsRefusedAndLeavesNothingBehind) {
    const std::string package = random_bytes(200 * 1024, 4);
    const std::string genuine = sign_release(package);
    const std::string genuine_legacy = sign_release(package, true);
    // A second minisign key pair in its own folder. Its signature over the same package carries
    // the genuine trusted comment, so only the key differs.
    MinisignKey other(scratch.make_folder("other-keys"), "other");
    const auto other_file = scratch.write_file("packages/other", package);
    const std::string by_other_key = other.sign(other_file, false, release("1.2.0"));

    // Line 2 of a signature file: algorithm, key id, signature; the bytes of it are what forgeries change.
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    // Replaces one line of the signature text and rejoins the lines, each ending in a newline.
    const auto with_line = [&](const std::string& text, std::size_t index, const std::string& line) {
        auto lines = lines_of(text);
        lines.at(index) = line;
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    };
    const auto patch_signature_line = [&](const std::string& text, const std::function<void(std::string&)>& change) {
        std::string bytes = unbase64(lines_of(text).at(1));
        change(bytes);
        return with_line(text, 1, base64(bytes));
    };
    // In a minisign signature line, bytes 0 and 1 are the algorithm and bytes 2 to 9 the key id,
    // so substr(2, 8) is the id.
    const std::string program_id = unbase64(lines_of(genuine).at(1)).substr(2, 8);
    const std::string other_id = unbase64(lines_of(by_other_key).at(1)).substr(2, 8);
    // Prints the id as upper-case hex from its last byte to its first, as the expected messages
    // show it. For example, bytes 0A 0B give "0B0A".
    const auto id_hex = [](const std::string& id) {
        std::string hex;
        for (std::size_t i = id.size(); i-- > 0;) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(id[i]));
            hex += byte;
        }
        return hex;
    };
    std::string flipped = package;
    // Flips the lowest bit of the middle byte, while the signature stays the genuine one for the
    // original package.
    flipped[package.size() / 2] = static_cast<char>(flipped[package.size() / 2] ^ 0x01);

    // A forgery that the signature alone gives away is refused by the check, before anything is
    // downloaded; one in the package's bytes, once they have come.
    enum class RefusedBy { Check, Download };
    struct Forgery {
        std::string name;
        std::string served_package;
        std::string signature_base64;
        RefusedBy refused_by;
        std::string expected;
    };
    const std::string refused = "The update package was refused: ";
    // The second case puts the program's key id into the other key's signature, so the refusal
    // comes from the trusted comment's own signature. The third flips one bit of the genuine id;
    // the resulting id is not computed here, so only the message's start is compared.
    const std::vector<Forgery> forgeries = {
        {"another key", package, base64(by_other_key), RefusedBy::Check,
         refused + "the package was signed with another key (key id " + id_hex(other_id) + ", expected " +
             id_hex(program_id) + ")"},
        {"another key under the program's key id", package,
         base64(patch_signature_line(by_other_key, [&](std::string& b) { b.replace(2, 8, program_id); })),
         RefusedBy::Check, refused + "the signature's trusted comment does not match its signature"},
        {"another key id", package,
         base64(patch_signature_line(genuine, [&](std::string& b) { b[2] = static_cast<char>(b[2] ^ 0x40); })),
         RefusedBy::Check, refused + "the package was signed with another key (key id "},
        {"one flipped byte of the package", flipped, base64(genuine), RefusedBy::Download,
         refused + "the package does not match its signature"},
        {"one flipped byte under a legacy signature", flipped, base64(genuine_legacy), RefusedBy::Download,
         refused + "the package does not match its signature"},
        {"a changed trusted comment", package,
         base64(with_line(genuine, 2, "trusted comment: corvellan 9.9.9 linux-x86_64")), RefusedBy::Check,
         refused + "the signature's trusted comment does not match its signature"},
        {"an unknown algorithm", package, base64(patch_signature_line(genuine, [](std::string& b) { b[1] = 'X'; })),
         RefusedBy::Check, refused + "the signature's algorithm is unknown"},
        {"a truncated signature", package, base64(genuine.substr(0, genuine.size() / 2)), RefusedBy::Check,
         refused + "the signature is not a minisign signature"},
        {"garbage base64", package, "*** not base64 ***", RefusedBy::Check,
         refused + "the signature is not valid base64"},
    };
    for (const auto& forgery : forgeries) {
        // Each forgery serves its own package and a manifest carrying its signature.
        server.serve("/packages/corvellan", HttpsServer::Reply::content(forgery.served_package));
        server.serve(
            "/downloads/corvellan/latest.json",
            HttpsServer::Reply::json(manifest("1.2.0", server.url("/packages/corvellan"), forgery.signature_base64)));
        if (forgery.refused_by == RefusedBy::Check) {
            // The count before the check, since earlier forgeries may have fetched the package;
            // the check must not add to it.
            const std::size_t fetched = server.requests("/packages/corvellan");
            auto answer = call("check");
            ASSERT_FALSE(answer) << forgery.name << " was offered: " << *answer;
            EXPECT_THAT(answer.error(), ::testing::StartsWith(forgery.expected)) << forgery.name;
            EXPECT_EQ(server.requests("/packages/corvellan"), fetched) << forgery.name << ": the package was fetched";
            expect_program_untouched(forgery.name);
            continue;
        }
        // A forgery seen only in the bytes is tried with both downloading calls, each under a
        // fresh rid from a new check.
        for (const char* operation : {"download_and_install", "download"}) {
            const std::uint64_t rid = check_rid();
            auto answer = call(operation, {{"rid", rid}, {"onEvent", on_event(2)}});
            ASSERT_FALSE(answer) << forgery.name << " was accepted by " << operation;
            EXPECT_THAT(answer.error(), ::testing::StartsWith(forgery.expected)) << forgery.name;
            // Even when the refusal comes after the bytes arrived, the cache is empty again.
            EXPECT_THAT(cache_contents(), IsEmpty()) << forgery.name;
            expect_program_untouched(forgery.name);
        }
    }
}

TEST_F(UpdaterInstall, AnHttpPackageAddressIsRefused) {
    // The address is refused for its scheme, and the error text repeats it.
    const std::string http_url = "http://127.0.0.1:1/packages/corvellan";
    server.serve("/downloads/corvellan/latest.json",
                 HttpsServer::Reply::json(manifest("1.2.0", http_url, base64(sign_release("x")))));
    auto answer = call("download_and_install", {{"rid", check_rid()}, {"onEvent", on_event(3)}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The update package address is not an HTTPS address: " + http_url);
    expect_program_untouched("http package");
}

TEST_F(UpdaterInstall, APackageAddressWithAnotherHostsCertificateSaysWhy) {
    const std::string url = server.url("/packages/corvellan");
    // The server's own port under the host name localhost, which its certificate does not name.
    const std::string elsewhere = "https://localhost:" + url.substr(url.rfind(':') + 1);
    server.serve("/downloads/corvellan/latest.json",
                 HttpsServer::Reply::json(manifest("1.2.0", elsewhere, base64(sign_release("x")))));
    auto answer = call("download_and_install", {{"rid", check_rid()}, {"onEvent", on_event(3)}});
    ASSERT_FALSE(answer);
    // The error has the same form as for the manifest, with the package address in it.
    EXPECT_EQ(answer.error(),
              "error sending request for url (" + elsewhere +
                  "): SSL: no alternative certificate subject name matches target host name 'localhost'");
    EXPECT_THAT(cache_contents(), IsEmpty());
    expect_program_untouched("another host's certificate");
}

TEST_F(UpdaterInstall, AMissingPackageFailsWithTheServersAnswer) {
    server.serve("/downloads/corvellan/latest.json",
                 HttpsServer::Reply::json(manifest("1.2.0", server.url("/packages/gone"), base64(sign_release("x")))));
    auto answer = call("download_and_install", {{"rid", check_rid()}, {"onEvent", on_event(3)}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "The update server answered 404 Not Found for the update package (" + server.url("/packages/gone") + ")");
    EXPECT_THAT(cache_contents(), IsEmpty());
    expect_program_untouched("404 package");
}

TEST_F(UpdaterInstall, APackageIsBoundedByItsAnnouncedLengthAndTheLimit) {
    const std::string package = random_bytes(3 * 1024 * 1024, 6);
    const std::string signature = sign_release(package);
    auto chunked = HttpsServer::Reply::content(package);
    chunked.chunked = true;
    struct Case {
        std::string name;
        HttpsServer::Reply reply;
        std::uint64_t limit;
        std::string expected;
    };
    // The first case announces 600 MiB but sends one byte, so only the announcement can be
    // refused, against the default limit. The second streams 3 MiB with no length against a limit
    // set to 1 MiB, so it must be cut off while receiving.
    const std::vector<Case> cases = {
        // Refused on its announcement: nothing more is waited for.
        {"an announced length over the limit", HttpsServer::Reply::announcing(600u * 1024 * 1024, "x"),
         default_package_size_limit, "The update package is larger than 512 MiB, the most an update may be"},
        {"no announced length, and more than the limit", chunked, 1024 * 1024,
         "The update package is larger than 1 MiB, the most an update may be"},
    };
    for (const auto& c : cases) {
        // The service restarts after the limit changes, so this case runs with it.
        settings.download_limits.size_limit = c.limit;
        restart_service();
        publish("1.2.0", package, signature);
        server.serve("/packages/corvellan", c.reply);
        auto answer = call("download_and_install", {{"rid", check_rid()}, {"onEvent", on_event(6)}});
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error(), c.expected) << c.name;
        EXPECT_THAT(cache_contents(), IsEmpty()) << c.name;
        expect_program_untouched(c.name);
    }
}

TEST_F(UpdaterInstall, CallsNamingNoUsableUpdateAreRefused) {
    struct Case {
        std::string operation;
        boost::json::object arguments;
        std::string expected;
    };
    // An unknown rid, a missing rid and a rid given as text. The argument errors name the key, the
    // command and the expected type, with the full range of a 64-bit unsigned number.
    const std::vector<Case> cases = {
        {"download_and_install", {{"rid", 77}, {"onEvent", on_event(1)}}, "No update has the resource id 77"},
        {"install", {}, "invalid args `rid` for command `install`: command install missing required key rid"},
        {"download",
         {{"rid", "1"}, {"onEvent", on_event(1)}},
         "invalid args `rid` for command `download`: invalid value: \"1\", expected a whole number from 0 to "
         "18446744073709551615"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.operation, c.arguments);
        ASSERT_FALSE(answer) << c.operation;
        EXPECT_EQ(answer.error(), c.expected);
    }
    const std::string package = "new";
    publish("1.2.0", package, sign_release(package));
    // A real rid, but onEvent given as a number rather than an object, is refused for its type.
    auto answer = call("download_and_install", {{"rid", check_rid()}, {"onEvent", 5}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "invalid args `onEvent` for command `download_and_install`: invalid type: integer "
                              "`5`, expected a map");
    expect_program_untouched("bad channel");
}

TEST_F(UpdaterInstall, GoingAwayStopsADownloadAndLeavesNothingBehind) {
    // The download has begun and its partial file is in the cache.
    auto answer = start_stalled_download(5);
    ASSERT_FALSE(cache_contents().empty());

    // Going away stops the task and joins it; the call still gets its one answer.
    restart_service();
    // A zero wait: the answer must already be there when restart_service returns.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    // The partial download that was in the cache is gone.
    EXPECT_THAT(cache_contents(), IsEmpty());
    expect_program_untouched("stopped download");
}

// The program's end stops a download in flight within its deadline, as it does a command task.
TEST_F(UpdaterInstall, TheProgramsEndStopsADownloadWithinItsDeadline) {
    auto answer = start_stalled_download(6);
    // end returns true within the 5 s only if the download stopped and its task finished by then.
    EXPECT_TRUE(service().end(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    EXPECT_THAT(cache_contents(), IsEmpty());
    expect_program_untouched("download stopped at the end");
}

// Runs `body` where the folder cannot be written: as root, in a child that has become an
// unprivileged user (root writes anywhere); otherwise here, with the folder's write bits removed.
std::string run_without_write_access(const std::filesystem::path& folder, const std::function<std::string()>& body) {
    // The write bits are removed first in both paths, and afterwards the folder is set to 0755
    // whatever it was before.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    // Not root: the missing write bits alone stop this user, so body runs in this process.
    if (::geteuid() != 0) {
        auto outcome = body();
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        return outcome;
    }
    int pipe_ends[2];
    // The child sends body's outcome back through the pipe; "no pipe" is returned if the pipe
    // cannot be made.
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        const uid_t nobody = 65534;
        // The group ids are changed first, because once the user ids are no longer root the
        // process may not change them. If either call fails, the child exits with 2.
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(2);
        const std::string outcome = body();
        // The child exits with 0 only if the whole outcome was written, and with 3 otherwise.
        // _exit skips atexit handlers and stdio buffers copied from the parent.
        const bool sent = ::write(pipe_ends[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    std::string outcome;
    char buffer[512];
    // Reads until end of file, which comes once the child's write end is closed. The parent's copy
    // of that end was closed above.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    // Any exit other than 0, or death by a signal, yields "the child failed" instead of a partial
    // text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return outcome;
}

// Without a server: the check runs in a child process, which must not inherit running threads.
TEST(UpdaterInstallFolder, ANotWritableFolderFailsWithItsTextAndChangesNothing) {
    corvellan::testing::ScratchFolder scratch;
    // Given 0755 so an unprivileged child can reach the program's folder inside the scratch
    // folder.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms(0755));
    const auto program = scratch.write_file("app/corvellan", "old program\n");
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    const auto package = scratch.write_file("download/package", "new program\n");

    bool checked = false;
    const std::string outcome = run_without_write_access(program.parent_path(), [&] {
        // install_package takes the package, the program and a check to run on a path. checked
        // records whether that check was called.
        auto installed = install_package(package, program, [&](const std::filesystem::path&) {
            checked = true;
            return platform::Result<void>{};
        });
        // outermost gives the error's outermost text, which is compared in full below.
        return installed ? std::string("installed") : installed.error().outermost();
    });
    EXPECT_EQ(outcome, "Cannot install the update: the program " + program.string() +
                           " cannot be replaced by this user (" + program.parent_path().string() +
                           ": Permission denied); the system's package manager updates this copy");
    EXPECT_FALSE(checked);
    EXPECT_EQ(read_file(program), "old program\n");
    // One entry: the old program, with nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.parent_path()), {}), 1);
}

} // namespace
} // namespace corvellan::shell::updater::testing

namespace corvellan::shell::updater::testing {
namespace {

// The file's immutable attribute, set for one test and cleared at its end (or the scratch folder
// could not be removed). Needs root and a file system that keeps the attribute.
class Immutable {
public:
    // set_ is true only if the flag was actually set, and the destructor clears the flag only
    // then.
    explicit Immutable(const std::filesystem::path& file) : file_(file) { set_ = change(true); }
    ~Immutable() {
        if (set_) change(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    [[nodiscard]] bool set() const { return set_; }

private:
    bool change(bool on) const {
        // A read-only descriptor is enough to read and change the file's flags.
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        // The current flags are read and only the immutable bit is changed, so other attributes
        // stay. done is false if either ioctl fails.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::filesystem::path file_;
    bool set_ = false;
};

// A copy that this user cannot replace (the system's package in /usr/bin) is never offered, and
// never downloaded for: the answer says that the system's package manager updates it.
class UpdaterOnAManagedCopy : public UpdaterInstall {
protected:
    // The program's folder on a mount of its own, holding the program as the fixture made it.
    std::optional<corvellan::testing::SmallDevice> mount_program_folder(std::string& why_not) {
        // The program is read, removed, the folder mounted over, and the program written back with
        // mode 0750 onto the new mount. It is written back even when the mount fails, so the
        // fixture's state is restored either way.
        const auto folder = executable.parent_path();
        const std::string program = read_file(executable);
        std::filesystem::remove(executable);
        auto mounted = corvellan::testing::SmallDevice::mount(folder, 1024 * 1024);
        if (!mounted) why_not = mounted.error();
        scratch.write_file(executable.lexically_relative(scratch.path()), program);
        std::filesystem::permissions(executable, std::filesystem::perms(0750));
        if (!mounted) return std::nullopt;
        return std::move(*mounted);
    }

    // The managed-copy refusal text. blocked is the path that stopped the replacement, and reason
    // is the system's error text.
    std::string managed(const std::filesystem::path& blocked, const std::string& reason) const {
        return "Cannot install the update: the program " + executable.string() + " cannot be replaced by this user (" +
               blocked.string() + ": " + reason + "); the system's package manager updates this copy";
    }

    void expect_nothing_fetched(const std::string& name) {
        EXPECT_EQ(server.requests("/packages/corvellan"), 0u) << name << ": the package was downloaded";
        EXPECT_THAT(cache_contents(), IsEmpty()) << name;
        expect_program_untouched(name);
    }
};

TEST_F(UpdaterOnAManagedCopy, AReadOnlyFolderIsRefusedByTheCheckAndNothingIsDownloaded) {
    std::string why_not;
    auto mounted = mount_program_folder(why_not);
    if (!mounted) GTEST_SKIP() << why_not;
    const std::string package = "new program\n";
    publish("1.2.0", package, sign_release(package));
    // The rid is taken while the folder can still be written, to be tried once it no longer can.
    const std::uint64_t offered_before = check_rid();
    ASSERT_TRUE(mounted->make_read_only());

    auto answer = call("check");
    ASSERT_FALSE(answer) << "offered: " << *answer;
    // For a read-only folder, the blocked path is the folder itself.
    EXPECT_EQ(answer.error(), managed(executable.parent_path(), "Read-only file system"));
    expect_nothing_fetched("check");

    // An update offered before the folder became read-only is not downloaded either.
    for (const char* operation : {"download_and_install", "download"}) {
        auto refused = call(operation, {{"rid", offered_before}, {"onEvent", on_event(7)}});
        ASSERT_FALSE(refused) << operation;
        EXPECT_EQ(refused.error(), managed(executable.parent_path(), "Read-only file system")) << operation;
        expect_nothing_fetched(operation);
    }
}

TEST_F(UpdaterOnAManagedCopy, AnImmutableProgramIsRefusedByTheCheck) {
    const std::string package = "new program\n";
    publish("1.2.0", package, sign_release(package));
    const Immutable immutable(executable);
    if (!immutable.set()) GTEST_SKIP() << "this user or file system cannot make a file immutable";

    auto answer = call("check");
    ASSERT_FALSE(answer) << "offered: " << *answer;
    // Here the blocked path is the program itself, with the error text for a denied operation.
    EXPECT_EQ(answer.error(), managed(executable, "Operation not permitted"));
    expect_nothing_fetched("immutable");
}

} // namespace
} // namespace corvellan::shell::updater::testing
