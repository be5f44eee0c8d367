#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvellan::testing {

// One scripted answer of the fake service.
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent as the Content-Type header; empty: none.
    std::string content_type = "application/json";
    // Waited before anything is answered (cut short when the service stops).
    std::chrono::milliseconds delay{0};
    // Close the connection after reading the request, without answering anything.
    bool drop_connection = false;
    // Send the head (with a Content-Length for the whole body) and this many body bytes, then send
    // nothing more until the service stops.
    std::optional<std::size_t> stall_after;
    // Send the head (with a Content-Length for the whole body) and this many body bytes, then close
    // the connection.
    std::optional<std::size_t> break_after;

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply dropped();
    static Reply stalled(int status, std::string body, std::size_t bytes_before_stall);
    static Reply broken(int status, std::string body, std::size_t bytes_before_break);
    Reply&& after(std::chrono::milliseconds wait) &&;
    Reply&& with_header(std::string name, std::string value) &&;
};

struct RecordedPart {
    std::string name;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
    // The part's bytes, up to the service's record limit; `size` counts them all.
    std::string content;
    std::uint64_t size = 0;
};

struct RecordedRequest {
    std::string method;
    // The path as requested, without the query.
    std::string path;
    // As received; names compared without regard to case by `header`.
    std::vector<std::pair<std::string, std::string>> headers;
    // The raw body of a request that is not multipart, up to the record limit.
    std::string body;
    // Bytes of the body received (for multipart: the parts' contents).
    std::uint64_t body_size = 0;
    std::vector<RecordedPart> parts;
    // The client's port: two requests from one port came over one connection.
    int client_port = 0;

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    [[nodiscard]] std::size_t header_count(std::string_view name) const;
};

struct FakeServiceOptions {
    // Off: every connection carries one request and is then closed ("Connection: close").
    bool keep_alive = false;
};

// A scripted stand-in for the speech and chat service, over HTTP on 127.0.0.1 at an ephemeral port.
// A request is answered by the first of: the next reply queued for its path, the next reply queued
// for any path, the handler, and otherwise 404 "no scripted reply". Every request is recorded.
class FakeService {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    explicit FakeService(FakeServiceOptions options = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:<port>/v1", the base URL the program's client is given.
    [[nodiscard]] std::string base_url() const;
    // "http://127.0.0.1:<port>" followed by the path.
    [[nodiscard]] std::string url(std::string_view path) const;

    void enqueue(Reply reply);
    // The path as requested, "/v1/chat/completions" for instance.
    void enqueue(std::string path, Reply reply);
    void set_handler(Handler handler);
    // Bodies and parts beyond this many bytes are counted, not kept (default 64 MiB).
    void set_record_limit(std::uint64_t bytes);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t request_count() const;
    // Waits until `count` requests have arrived (their heads, not necessarily their bodies); false
    // after the time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Requests being answered right now, and the most there ever were at once.
    [[nodiscard]] int in_flight() const;
    [[nodiscard]] int max_in_flight() const;

private:
    struct Server;
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<Server> server_;
    int port_ = 0;
};

} // namespace corvellan::testing
