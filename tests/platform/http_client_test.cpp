/*
 * Tests the HTTP Client against a local FakeService, which answers with queued replies, taken in
 * order or by path, and records every request it receives. The tests cover what goes on the wire:
 * stock headers, JSON with its length, and multipart streamed chunked. They also cover what is
 * refused before anything is sent, and how failures are worded before the head and while the body
 * is read. Further tests cover timeouts, stop tokens, chunked reading, redirects that drop the key
 * across origins, sharing a client across threads and copies, charset decoding, and no silent
 * resend on a dead reused connection.
 */
#include "platform/http/http.hpp"

#include "fake_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace corvellan::platform::http {
namespace {

using testing::FakeService;
using testing::FakeServiceOptions;
using ::testing::HasSubstr;
using testing::Reply;

// Throws instead of asserting because ASSERT macros only work in functions returning void; the
// exception fails the calling test.
Client make_client(ClientSettings settings = {}) {
    auto client = Client::create(settings);
    if (!client) throw std::runtime_error(client.error().describe());
    return std::move(*client);
}

// Sets only the url; the method keeps its default, which the first test shows to be GET.
Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
}

// Writes the content to a unique file in the temp folder and removes the file on destruction.
// Copying is deleted so that two owners never remove the same path.
class TempFile {
public:
    explicit TempFile(std::string_view content) {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvellan-http-XXXXXX").string();
        // mkstemp fills in the XXXXXX of the buffer in place, so pattern then holds the created
        // file's path.
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::filesystem::remove(path_); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(HttpClient, GetSendsStockHeadersAndReadsTheAnswer) {
    FakeService service;
    service.enqueue(Reply::text(203, "hello", "text/plain").with_header("X-Answer", "yes"));
    auto client = make_client();
    Request request = get(service.url("/v1/models?x=1"));
    // The tab is allowed in a header value and must arrive unchanged, unlike the control bytes
    // refused in a later test.
    request.headers.push_back({"Authorization", "Bearer gsk_abc\tdef"});

    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error().describe();
    EXPECT_EQ(response->status(), 203);
    EXPECT_EQ(response->header("x-answer"), "yes");
    EXPECT_EQ(response->content_length(), 5U);
    EXPECT_EQ(response->url(), service.url("/v1/models?x=1"));
    auto body = response->text();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "hello");

    auto seen = service.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/v1/models");
    EXPECT_EQ(seen.header("Accept"), "*/*");
    // The client adds no User-Agent and no Accept-Encoding of its own; Accept is the only stock
    // header checked here.
    EXPECT_EQ(seen.header_count("User-Agent"), 0U);
    EXPECT_EQ(seen.header_count("Authorization"), 1U);
    EXPECT_EQ(seen.header("Authorization"), "Bearer gsk_abc\tdef");
    EXPECT_EQ(seen.header_count("Accept-Encoding"), 0U);
}

TEST(HttpClient, JsonBodyGoesOutByteForByteWithItsContentType) {
    FakeService service;
    service.enqueue(Reply::json(200, "{}"));
    auto client = make_client();
    Request request = get(service.url("/v1/chat/completions"));
    request.method = Method::Post;
    const std::string json = R"({"a":"é\n","b":[1,2.5]})";
    request.body = JsonBody{json};

    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error().describe();
    auto seen = service.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(json.size()));
    // With no Expect header, a body of known length goes out at once rather than waiting for a 100
    // Continue.
    EXPECT_EQ(seen.header_count("Expect"), 0U);
    EXPECT_EQ(seen.body, json);
}

TEST(HttpClient, MultipartFileIsStreamedChunkedWithPartsInOrder) {
    // 300 KiB plus 7 bytes ends the file off any round size. Since 251 is prime, i*31 mod 251 runs
    // 0, 31, 62, and so on without falling into step with powers of two, so a lost or repeated
    // chunk changes the content.
    std::string audio(300 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 31 % 251);
    TempFile file(audio);
    auto opened = ReadableFile::open(file.path());
    ASSERT_TRUE(opened);

    FakeService service;
    service.enqueue(Reply::json(200, "{}"));
    auto client = make_client();
    Request request = get(service.url("/v1/audio/transcriptions"));
    request.method = Method::Post;
    request.body = MultipartForm{{
        FormPart{"file", *opened, "audio.flac", "audio/flac"},
        FormPart{"model", std::string("corv-audio"), std::nullopt, std::nullopt},
        FormPart{"temperature", std::string("0.0"), std::nullopt, std::nullopt},
    }};
    auto response = client.send(std::move(request));
    ASSERT_TRUE(response) << response.error().describe();

    auto seen = service.requests().at(0);
    // Chunked framing with no Content-Length shows that the file is streamed rather than measured
    // first.
    EXPECT_EQ(seen.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(seen.header_count("Content-Length"), 0U);
    EXPECT_THAT(seen.header("Content-Type").value_or(""), ::testing::StartsWith("multipart/form-data; boundary="));
    ASSERT_EQ(seen.parts.size(), 3U);
    EXPECT_EQ(seen.parts[0].name, "file");
    EXPECT_EQ(seen.parts[0].file_name, "audio.flac");
    EXPECT_EQ(seen.parts[0].content_type, "audio/flac");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing 300 KiB of binary.
    EXPECT_TRUE(seen.parts[0].content == audio);
    EXPECT_EQ(seen.parts[1].name, "model");
    EXPECT_EQ(seen.parts[1].content, "corv-audio");
    EXPECT_EQ(seen.parts[1].file_name, std::nullopt);
    EXPECT_EQ(seen.parts[1].content_type, std::nullopt);
    EXPECT_EQ(seen.parts[2].name, "temperature");
    EXPECT_EQ(seen.parts[2].content, "0.0");
}

TEST(HttpClient, HeaderValueWithAControlCharacterIsRefusedBeforeAnythingIsSent) {
    FakeService service;
    auto client = make_client();
    // Each value holds a line break, a null, another control byte below 0x20 or 0x7F; the first
    // would forge an extra header line if it were sent.
    for (const std::string& bad :
         std::vector<std::string>{"a\nX-Injected: 1", "a\rb", std::string("a\0b", 3), "a\x01", "a\x7f", "\x1b[0m"}) {
        Request request = get(service.url("/v1/models"));
        request.headers.push_back({"Authorization", "Bearer " + bad});
        auto response = client.send(request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().outermost(), "builder error");
        // The error must not quote the value, so the rejected key never reaches a log.
        EXPECT_THAT(response.error().describe(), ::testing::Not(HasSubstr("Bearer")));
    }
    // No request at all shows that the check runs before any connection is made.
    EXPECT_EQ(service.request_count(), 0U);
}

TEST(HttpClient, UrlsThatCannotBeRequestedAreBuilderErrors) {
    auto client = make_client();
    struct Case {
        std::string url;
        std::string outermost;
    };
    for (const auto& [url, outermost] : std::vector<Case>{
             {"not a url", "builder error"},
             {"", "builder error"},
             {"ftp://127.0.0.1/file", "builder error for url (ftp://127.0.0.1/file)"},
             {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
         }) {
        auto response = client.send(get(url));
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().outermost(), outermost) << url;
    }
}

TEST(HttpClient, FailuresBeforeTheHeadAreSendErrorsWithTheUrl) {
    // 300 ms keeps the slow case short, since its reply is held back for 20 seconds.
    auto client = make_client(ClientSettings{.timeout = std::chrono::milliseconds(300)});
    std::string refused_url;
    {
        FakeService closed;
        // The service is destroyed at the end of this block, so the url points at a port where
        // nothing listens.
        refused_url = closed.url("/v1/models");
    }
    FakeService service;
    service.enqueue("/dropped", Reply::dropped());
    service.enqueue("/slow", Reply::json(200, "{}").after(std::chrono::seconds(20)));

    // Refused, dropped before the head, and timed out all give the same outermost text, naming the
    // url.
    for (const auto& url : {refused_url, service.url("/dropped"), service.url("/slow")}) {
        auto response = client.send(get(url));
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().outermost(), "error sending request for url (" + url + ")");
        // The library's own words stay below, as the cause.
        EXPECT_GE(response.error().chain().size(), 2U);
        EXPECT_FALSE(response.error().root().empty());
    }
}

TEST(HttpClient, FailuresWhileReadingTheBodyAreBodyErrorsWithoutTheUrl) {
    FakeService service;
    service.enqueue(Reply::stalled(200, std::string(1000, 'x'), 10));
    // Nothing of the body at all: the engine averages the speed over several seconds.
    service.enqueue(Reply::stalled(200, std::string(1000, 'x'), 0));
    struct Case {
        ClientSettings settings;
        RequestOptions options;
    };
    RequestOptions stall_only;
    stall_only.stall_timeout = std::chrono::seconds(2);
    // In the first case the client's 2-second overall timeout ends the body read. In the second
    // there is no overall timeout, only the request's stall_timeout.
    for (const auto& [settings, options] : std::vector<Case>{
             {ClientSettings{.timeout = std::chrono::seconds(2)}, {}},
             {ClientSettings{}, stall_only},
         }) {
        auto client = make_client(settings);
        Request request = get(service.url("/v1/stall"));
        request.options = options;
        auto response = client.send(request);
        ASSERT_TRUE(response) << response.error().describe();
        EXPECT_EQ(response->status(), 200);
        EXPECT_EQ(response->content_length(), 1000U);
        auto body = response->bytes();
        ASSERT_FALSE(body);
        // Body failures are worded without the url, unlike failures before the head.
        EXPECT_EQ(body.error().outermost(), "request or response body error");
    }
}

TEST(HttpClient, RequestTimeoutOverridesTheClientsOwn) {
    FakeService service;
    service.enqueue(Reply::json(200, "{}").after(std::chrono::seconds(20)));
    auto client = make_client(ClientSettings{.timeout = std::chrono::seconds(300)});
    Request request = get(service.url("/v1/models"));
    // 200 ms on the request takes the place of 300 seconds on the client; otherwise the call would
    // wait out the reply's 20-second delay.
    request.options.timeout = std::chrono::milliseconds(200);
    auto response = client.send(request);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().outermost(), ::testing::StartsWith("error sending request"));
}

TEST(HttpClient, StopEndsAWaitForTheHeadAndForTheBody) {
    FakeService service;
    service.enqueue("/v1/slow", Reply::json(200, "{}").after(std::chrono::seconds(30)));
    service.enqueue("/v1/stall", Reply::stalled(200, std::string(100, 'x'), 5));
    auto client = make_client();

    std::stop_source head_stop;
    auto waiting = std::async(std::launch::async,
                              [&] { return client.send(get(service.url("/v1/slow")), head_stop.get_token()); });
    // Waits until the service holds the request, so the stop interrupts a wait for the head rather
    // than preventing the send.
    ASSERT_TRUE(service.wait_for_requests(1));
    head_stop.request_stop();
    auto stopped = waiting.get();
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(is_cancelled(stopped.error()));

    auto response = client.send(get(service.url("/v1/stall")));
    ASSERT_TRUE(response);
    std::stop_source body_stop;
    // The stop may land before bytes() starts or while it waits; either way the result must be a
    // cancellation.
    auto reading = std::async(std::launch::async, [&] { return response->bytes(body_stop.get_token()); });
    body_stop.request_stop();
    auto body = reading.get();
    ASSERT_FALSE(body);
    EXPECT_TRUE(is_cancelled(body.error()));
}

TEST(HttpClient, LargeBodyArrivesWholeInChunksThatAreReadAsTheyCome) {
    std::string big(24 * 1024 * 1024, '\0');
    // The i/4096 term shifts the pattern by one every 4 KiB, so equal offsets in different blocks
    // hold different bytes and a misplaced block is caught.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i / 4096 + i) % 253);
    FakeService service;
    service.enqueue(Reply::text(200, big, "application/zip"));
    auto client = make_client();
    auto response = client.send(get(service.url("/archive.zip")));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->content_length(), big.size());
    std::string received;
    std::size_t chunks = 0;
    for (;;) {
        auto chunk = response->next_chunk();
        ASSERT_TRUE(chunk) << chunk.error().describe();
        // The end of the body is an empty optional, not an empty string, so a chunk that is
        // present must hold bytes.
        if (!*chunk) break;
        ASSERT_FALSE((*chunk)->empty());
        received += **chunk;
        ++chunks;
    }
    EXPECT_GT(chunks, 1U);
    // Compared with == so that a failure does not print 24 MiB.
    EXPECT_TRUE(received == big);
}

TEST(HttpClient, RedirectsAreFollowedWithoutTakingTheKeyToAnotherOrigin) {
    FakeService other;
    other.enqueue(Reply::text(200, "elsewhere"));
    FakeService service;
    // The relative Location stays on the same origin and keeps Authorization. The absolute one
    // points to another service's port, a different origin, so the key must be dropped there.
    service.enqueue("/v1/old", Reply::text(302, "").with_header("Location", "/v1/new"));
    service.enqueue("/v1/new", Reply::text(200, "here"));
    service.enqueue("/v1/away", Reply::text(302, "").with_header("Location", other.url("/v1/landing")));
    auto client = make_client();

    for (const auto& [path, expected] :
         std::vector<std::pair<std::string, std::string>>{{"/v1/old", "here"}, {"/v1/away", "elsewhere"}}) {
        Request request = get(service.url(path));
        request.headers.push_back({"Authorization", "Bearer secret"});
        auto response = client.send(request);
        ASSERT_TRUE(response) << response.error().describe();
        EXPECT_EQ(response->status(), 200);
        EXPECT_EQ(response->text().value_or(""), expected);
    }
    // Index 1 is the followed request to /v1/new, after /v1/old.
    EXPECT_EQ(service.requests().at(1).header("Authorization"), "Bearer secret");
    EXPECT_EQ(other.requests().at(0).header_count("Authorization"), 0U);
}

TEST(HttpClient, ManyThreadsShareOneClient) {
    FakeService service;
    // The handler echoes the path, so each thread can check that it got the answer to its own
    // request.
    service.set_handler([](const testing::RecordedRequest& request) { return Reply::text(200, request.path); });
    auto client = make_client();
    std::vector<std::future<bool>> results;
    // Four at once: the fake service's listen backlog is short.
    for (int t = 0; t < 4; ++t) {
        results.push_back(std::async(std::launch::async, [&client, &service, t] {
            for (int i = 0; i < 10; ++i) {
                std::string path = "/v1/" + std::to_string(t) + "/" + std::to_string(i);
                auto response = client.send(get(service.url(path)));
                if (!response || response->text().value_or("") != path) return false;
            }
            return true;
        }));
    }
    for (auto& result : results) EXPECT_TRUE(result.get());
    // Four threads of ten requests each.
    EXPECT_EQ(service.request_count(), 40U);
}

TEST(HttpClient, CopiesOfAClientShareItsConnections) {
    // keep_alive lets a connection serve a second request, so an equal client port shows that the
    // copy reused the first client's connection.
    FakeService service(FakeServiceOptions{.keep_alive = true});
    service.set_handler([](const testing::RecordedRequest&) { return Reply::text(200, "ok"); });
    auto client = make_client();
    Client copy = client;
    ASSERT_TRUE(client.send(get(service.url("/a")))->text());
    ASSERT_TRUE(copy.send(get(service.url("/b")))->text());
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].client_port, seen[1].client_port);
}

TEST(HttpClient, AnswerIsDecodedByItsCharset) {
    FakeService service;
    // Byte 0xE9 in ISO-8859-1 becomes é in UTF-8. JSON with no charset is read as UTF-8, and each
    // of the two invalid bytes becomes U+FFFD, the bytes EF BF BD.
    service.enqueue(Reply::text(200, "caf\xE9", "text/plain; charset=ISO-8859-1"));
    service.enqueue(Reply::text(200, "ok \xFF\xC3", "application/json"));
    auto client = make_client();
    EXPECT_EQ(client.send(get(service.url("/1")))->text().value_or(""), "café");
    EXPECT_EQ(client.send(get(service.url("/2")))->text().value_or(""), "ok \xEF\xBF\xBD\xEF\xBF\xBD");
}

// A kept-alive connection that the server closes after reading a request, without answering, is
// one failed attempt: the engine must not send the request again on a fresh connection by itself.
TEST(HttpClient, RequestOnAReusedConnectionThatDiesIsSentOnceAndFails) {
    TempFile file("audio bytes");
    auto opened = ReadableFile::open(file.path());
    ASSERT_TRUE(opened);
    struct Case {
        std::string name;
        Request request;
    };
    std::vector<Case> cases;
    // The url is filled in for each case once that case's own service exists.
    cases.push_back({"get", get("")});
    cases.push_back({"json", get("")});
    cases.back().request.method = Method::Post;
    cases.back().request.body = JsonBody{R"({"a":1})"};
    cases.push_back({"multipart", get("")});
    cases.back().request.method = Method::Post;
    cases.back().request.body = MultipartForm{{FormPart{"file", *opened, "audio.flac", "audio/flac"}}};

    for (auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        // A fresh service per case starts its queue anew: warm, then dropped, then again.
        FakeService service(FakeServiceOptions{.keep_alive = true});
        service.enqueue(Reply::text(200, "warm"));
        service.enqueue(Reply::dropped());
        service.enqueue(Reply::text(200, "again"));
        auto client = make_client();
        ASSERT_EQ(client.send(get(service.url("/warm")))->text().value_or(""), "warm");

        request.url = service.url("/v1/x");
        auto response = client.send(request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().outermost(), "error sending request for url (" + service.url("/v1/x") + ")");
        // Two recorded requests mean the dropped request arrived once and was not resent on a new
        // connection.
        EXPECT_EQ(service.request_count(), 2U);

        // The pool still serves the next request.
        EXPECT_EQ(client.send(get(service.url("/next")))->text().value_or(""), "again");
    }
}

} // namespace
} // namespace corvellan::platform::http
