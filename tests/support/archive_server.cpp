/*
 * Runs a loopback HTTP server on an ephemeral port that answers GET at one fixed archive path with
 * whichever Reply was last installed through serve. Each request counts itself and takes a
 * shared-pointer snapshot of the current reply under the mutex, so a serve call during a download
 * leaves the bytes in progress unchanged. The body goes out through a content provider, with or
 * without a Content-Length, and State::send_body ends it early at cut_after or blocks at
 * stall_after. The destructor must set stopping and notify before stopping the server, so stalled
 * providers return and the listen thread can be joined.
 */
#include "archive_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvellan::testing {

namespace {
constexpr const char* archive_path = "/ffmpeg/builds/ffmpeg-release-essentials.zip";
}

struct ArchiveServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Set by the listen thread once listen_after_bind returns, so the constructor's start-up wait
    // also ends when the loop fails to run.
    std::atomic<bool> loop_ended = false;
    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::size_t requests = 0;
    // Requests that arrive before any serve call get this reply: a 200 with an empty zip-typed
    // body.
    std::shared_ptr<const Reply> reply = std::make_shared<const Reply>();

    // Writes body[offset, end) in pieces; false when the connection went away or the server stops.
    bool write(httplib::DataSink& sink, const Reply& r, std::size_t offset, std::size_t end) {
        while (offset < end) {
            // For example, with piece 40, offset 0 and end 100, the loop writes 40, 40 and then 20
            // bytes.
            const auto count = std::min(r.piece, end - offset);
            if (!sink.write(r.body.data() + offset, count)) return false;
            offset += count;
        }
        return true;
    }

    // Sends what the reply allows from `offset` on; false ends the connection without finishing.
    bool send_body(httplib::DataSink& sink, const Reply& r, std::size_t offset) {
        // The smallest of the three bounds wins. For example, a 1000-byte body with cut_after 300
        // and no stall sends bytes up to 300.
        const std::size_t limit =
            std::min({r.body.size(), r.cut_after.value_or(r.body.size()), r.stall_after.value_or(r.body.size())});
        if (!write(sink, r, offset, limit)) return false;
        if (r.stall_after) {
            std::unique_lock lock(mutex);
            // Held here until the destructor sets stopping; returning false afterwards ends the
            // connection with the body unfinished.
            stopping_changed.wait(lock, [&] { return stopping; });
            return false;
        }
        // After a cut, false drops the connection short of the announced length; otherwise the
        // whole body has been written.
        return !r.cut_after;
    }
};

ArchiveServer::ArchiveServer() : state_(std::make_shared<State>()) {
    auto* state = state_.get();
    // The raw pointer stays valid in the handler because the server lives inside the State it
    // points to, and the destructor stops and joins it first.
    state->server.Get(archive_path, [state](const httplib::Request&, httplib::Response& response) {
        std::shared_ptr<const Reply> reply;
        {
            std::lock_guard lock(state->mutex);
            ++state->requests;
            // Copying the shared pointer under the lock keeps this reply alive for the providers
            // below, even if serve replaces it mid-download.
            reply = state->reply;
        }
        response.status = reply->status;
        if (reply->announce_length) {
            // The announced length is always the full body size, even when cut_after or
            // stall_after means fewer bytes will follow.
            response.set_content_provider(reply->body.size(), reply->content_type.c_str(),
                                          [state, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              return state->send_body(sink, *reply, offset);
                                          });
        } else {
            response.set_chunked_content_provider(reply->content_type.c_str(),
                                                  [state, reply](std::size_t offset, httplib::DataSink& sink) {
                                                      if (!state->send_body(sink, *reply, offset)) return false;
                                                      // A chunked stream ends only when done is called, so
                                                      // this runs only after send_body reports the whole
                                                      // body written.
                                                      sink.done();
                                                      return true;
                                                  });
        }
    });
    // bind_to_any_port returns the chosen port, or a value of zero or below when binding fails.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0) throw std::runtime_error("cannot bind the archive server");
    state->thread = std::thread([state] {
        state->server.listen_after_bind();
        state->loop_ended = true;
    });
    // A stop that came before the loop runs would be missed and the loop would never end.
    while (!state->server.is_running() && !state->loop_ended) std::this_thread::yield();
}

ArchiveServer::~ArchiveServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    // Providers blocked in send_body wake here; this must happen before server.stop, or the join
    // below would wait on them forever.
    state_->stopping_changed.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

void ArchiveServer::serve(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->reply = std::make_shared<const Reply>(std::move(reply));
}

void ArchiveServer::serve_archive(std::string archive) {
    Reply reply;
    reply.body = std::move(archive);
    serve(std::move(reply));
}

std::string ArchiveServer::url() const { return "http://127.0.0.1:" + std::to_string(state_->port) + archive_path; }

std::size_t ArchiveServer::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

} // namespace corvellan::testing
