#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvellan::testing {

// An HTTPS server on 127.0.0.1 at an ephemeral port, with a certificate given as PEM files. Each
// path answers what it was last given; any other path answers 404.
class HttpsServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        // Streamed from this file instead of `body`, so that a large package is never held in memory.
        std::optional<std::filesystem::path> file;
        std::string content_type = "application/octet-stream";
        // Sent as the Location header (a redirect).
        std::optional<std::string> location;
        // `body` in chunked encoding, without an announced length.
        bool chunked = false;
        // Sends this many bytes of `body`, then nothing more until the server stops.
        std::optional<std::size_t> stall_after;
        // With `stall_after`: the Content-Length announced, in place of the body's own size.
        std::optional<std::size_t> announced_length;
        // `body` in chunked encoding over and over, until the client goes away.
        bool endless = false;

        static Reply content(std::string body, std::string content_type = "application/octet-stream");
        static Reply json(std::string body) { return content(std::move(body), "application/json"); }
        static Reply from_file(std::filesystem::path file);
        static Reply status_only(int status);
        static Reply redirect(std::string location);
        static Reply stalled(std::string body, std::size_t after);
        // Announces `length` bytes, sends `start` and then nothing more until the server stops.
        static Reply announcing(std::size_t length, std::string start);
        static Reply repeated_forever(std::string piece, std::string content_type);
    };

    HttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    void serve(const std::string& path, Reply reply);
    // "https://127.0.0.1:<port><path>"
    [[nodiscard]] std::string url(const std::string& path) const;
    // How many requests for `path` have come so far.
    [[nodiscard]] std::size_t requests(const std::string& path) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace corvellan::testing
