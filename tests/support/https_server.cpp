/*
 * Runs an HTTPS server on loopback with the given certificate and key. It maps each path to a
 * fixed reply that stays in place for every later request, counts requests per path (unknown paths
 * included), and answers any other path with a 404. A reply is sent in one of five ways: a stalled
 * prefix, an endless chunk stream, a chunked body, a file, or plain content, checked in that
 * order. State is shared with the handler, which reads replies as shared-pointer snapshots under
 * the mutex. The destructor wakes stalled providers before it stops and joins the server.
 */
#include "https_server.hpp"

#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvellan::testing {

struct HttpsServer::State {
    State(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : server(certificate.c_str(), key.c_str()) {}

    httplib::SSLServer server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    // Shared pointers let a download in progress keep its reply when serve replaces the entry.
    std::map<std::string, std::shared_ptr<const Reply>> replies;
    // Counts every GET by path, including paths that have no reply.
    std::map<std::string, std::size_t> requests;

    void wait_until_stopping() {
        std::unique_lock lock(mutex);
        stopping_changed.wait(lock, [&] { return stopping; });
    }
};

namespace {

void send_file(httplib::Response& response, const HttpsServer::Reply& reply) {
    // The file's size is read when the response is set up and becomes its Content-Length.
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(*reply.file));
    auto in = std::make_shared<std::ifstream>(*reply.file, std::ios::binary);
    response.set_content_provider(
        size, reply.content_type.c_str(), [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Each call reads at most 64 KiB, whatever length the library asks for. For example, a
            // request for 200000 bytes reads 65536, and the library calls again at the next
            // offset.
            std::vector<char> piece(std::min<std::size_t>(length, 64 * 1024));
            // The library passes an absolute offset, so the stream seeks on every call.
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
            // Returns false when nothing could be read, which ends the response.
            return in->gcount() > 0 && sink.write(piece.data(), static_cast<std::size_t>(in->gcount()));
        });
}

} // namespace

HttpsServer::Reply HttpsServer::Reply::content(std::string body, std::string content_type) {
    Reply reply;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

HttpsServer::Reply HttpsServer::Reply::from_file(std::filesystem::path file) {
    Reply reply;
    reply.file = std::move(file);
    return reply;
}

HttpsServer::Reply HttpsServer::Reply::status_only(int status) {
    Reply reply;
    reply.status = status;
    return reply;
}

HttpsServer::Reply HttpsServer::Reply::redirect(std::string location) {
    Reply reply;
    reply.status = 302;
    reply.location = std::move(location);
    return reply;
}

HttpsServer::Reply HttpsServer::Reply::stalled(std::string body, std::size_t after) {
    Reply reply = content(std::move(body));
    reply.stall_after = after;
    return reply;
}

HttpsServer::Reply HttpsServer::Reply::announcing(std::size_t length, std::string start) {
    // For example, a length of 1000 with start "abc" announces 1000 bytes, sends 3 and then
    // stalls.
    Reply reply = stalled(std::move(start), 0);
    reply.stall_after = reply.body.size();
    reply.announced_length = length;
    return reply;
}

HttpsServer::Reply HttpsServer::Reply::repeated_forever(std::string piece, std::string content_type) {
    Reply reply = content(std::move(piece), std::move(content_type));
    reply.endless = true;
    return reply;
}

HttpsServer::HttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : state_(std::make_shared<State>(certificate, key)) {
    auto* state = state_.get();
    // is_valid is false when the server could not be set up from the certificate and key files.
    if (!state->server.is_valid()) throw std::runtime_error("cannot set up the HTTPS server");
    state->server.Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<const Reply> reply;
        {
            std::lock_guard lock(state->mutex);
            // The count goes up before the lookup, so requests that end in a 404 are counted too.
            ++state->requests[request.path];
            if (auto found = state->replies.find(request.path); found != state->replies.end()) reply = found->second;
        }
        if (!reply) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = reply->status;
        if (reply->location) response.set_header("Location", *reply->location);
        if (reply->stall_after) {
            // The header announces announced_length when it is set, and the body size otherwise.
            response.set_content_provider(reply->announced_length.value_or(reply->body.size()),
                                          reply->content_type.c_str(),
                                          [state, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // Only the first call writes the stall_after prefix.
                                              // The provider then blocks until the destructor sets
                                              // stopping, and false closes the connection.
                                              if (offset == 0 && !sink.write(reply->body.data(), *reply->stall_after))
                                                  return false;
                                              state->wait_until_stopping();
                                              return false;
                                          });
        } else if (reply->endless) {
            response.set_chunked_content_provider(reply->content_type.c_str(),
                                                  [reply](std::size_t, httplib::DataSink& sink) {
                                                      // Writes the same piece on every call and never
                                                      // calls done, so the stream ends only when a write
                                                      // fails.
                                                      return sink.write(reply->body.data(), reply->body.size());
                                                  });
        } else if (reply->chunked) {
            response.set_chunked_content_provider(
                reply->content_type.c_str(), [reply](std::size_t offset, httplib::DataSink& sink) {
                    // offset is the number of bytes written so far. For a 100000-byte body, the
                    // first call writes 65536; the second writes 34464 and calls done, since 65536
                    // + 65536 >= 100000. An empty body calls done at once.
                    if (offset < reply->body.size() &&
                        !sink.write(reply->body.data() + offset,
                                    std::min<std::size_t>(reply->body.size() - offset, 64 * 1024)))
                        return false;
                    if (offset + 64 * 1024 >= reply->body.size()) sink.done();
                    return true;
                });
        } else if (reply->file)
            send_file(response, *reply);
        else
            response.set_content(reply->body, reply->content_type.c_str());
    });
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0) throw std::runtime_error("cannot bind the HTTPS server");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    // The notify wakes stalled providers before server.stop, so the join below can finish.
    state_->stopping_changed.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

void HttpsServer::serve(const std::string& path, Reply reply) {
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier reply for the path; requests that come later get the new one.
    state_->replies[path] = std::make_shared<const Reply>(std::move(reply));
}

std::size_t HttpsServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->requests.find(path);
    // A path that was never requested gives 0.
    return found == state_->requests.end() ? 0 : found->second;
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(state_->port) + path;
}

} // namespace corvellan::testing
