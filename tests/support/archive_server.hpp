#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace corvellan::testing {

// Serves one download on 127.0.0.1 at an ephemeral port, at the archive's usual path, in the ways
// a download can go: whole, without an announced length, cut off, stalled, as an error page.
class ArchiveServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/zip";
        // With a Content-Length; else the body goes out in chunked encoding.
        bool announce_length = true;
        // The body is written in pieces of this size.
        std::size_t piece = 64 * 1024;
        // Closes the connection after this many body bytes (the length still announces them all).
        std::optional<std::size_t> cut_after;
        // Sends this many body bytes, then nothing more until the server stops.
        std::optional<std::size_t> stall_after;
    };

    ArchiveServer();
    ~ArchiveServer();
    ArchiveServer(const ArchiveServer&) = delete;
    ArchiveServer& operator=(const ArchiveServer&) = delete;

    // What later requests get.
    void serve(Reply reply);
    void serve_archive(std::string archive);

    // "http://127.0.0.1:<port>/ffmpeg/builds/ffmpeg-release-essentials.zip"
    [[nodiscard]] std::string url() const;
    [[nodiscard]] std::size_t request_count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace corvellan::testing
