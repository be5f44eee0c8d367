/*
 * Runs a scripted HTTP server on loopback for tests. Each request passes through the serve lambda:
 * it is counted as in flight for the handler's scope, recorded once with its head and again with
 * its body, answered by State::next_reply, and then delayed, dropped, stalled, broken off or sent
 * normally. State is shared by a shared pointer between the handler lambdas and the FakeService
 * accessors, all under one mutex and one condition variable. Server holds the library's server and
 * the listen thread. The destructor sets stopping first, so waits in delays and stalls end before
 * the server is stopped and joined.
 */
#include "fake_service.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

namespace corvellan::testing {
namespace {

// The cast to unsigned char keeps tolower away from negative char values, for which its behaviour
// is undefined.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Headers that the server library adds to a request's own.
bool added_by_server(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Other address families give -1, which never equals a real port, so such descriptors never match.
int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The server library does not hand its connections to the handler, so the one to drop is found by
// its two ports among the process's open descriptors.
void shut_connection(int local_port, int remote_port) {
    std::error_code ignored;
    // If /proc/self/fd cannot be read, the error is swallowed, the loop does not run and nothing
    // is shut.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        int fd = -1;
        try {
            // Entries whose names are not numbers are skipped.
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t local_size = sizeof local;
        socklen_t peer_size = sizeof peer;
        // Descriptors that are not sockets fail getsockname and are skipped, as are unconnected
        // sockets at getpeername.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
        if (port_of(local) == local_port && port_of(peer) == remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

} // namespace

Reply Reply::json(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

Reply Reply::dropped() {
    Reply reply;
    reply.drop_connection = true;
    return reply;
}

Reply Reply::stalled(int status, std::string body, std::size_t bytes_before_stall) {
    Reply reply = json(status, std::move(body));
    reply.stall_after = bytes_before_stall;
    return reply;
}

Reply Reply::broken(int status, std::string body, std::size_t bytes_before_break) {
    Reply reply = json(status, std::move(body));
    reply.break_after = bytes_before_break;
    return reply;
}

// Rvalue-qualified so it chains on a temporary, as in Reply::json(200,
// "{}").after(std::chrono::milliseconds(100)).
Reply&& Reply::after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

Reply&& Reply::with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// Returns the first match only; header_count shows whether a name was sent more than once.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& [key, value] : headers) count += equals_ignoring_case(key, name) ? 1 : 0;
    return count;
}

struct FakeService::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::deque<Reply> any_path;
    std::map<std::string, std::deque<Reply>> by_path;
    Handler handler;
    // 64 MiB, or 67108864 bytes, per body or per part.
    std::uint64_t record_limit = 64ULL * 1024 * 1024;
    std::vector<RecordedRequest> requests;
    int in_flight = 0;
    int max_in_flight = 0;

    // Counts a request as being answered for its scope.
    struct InFlight {
        State& state;
        explicit InFlight(State& s) : state(s) {
            std::lock_guard lock(state.mutex);
            // The peak is updated under the same lock as the increment, so no concurrent request
            // can slip between them and be missed.
            state.max_in_flight = std::max(state.max_in_flight, ++state.in_flight);
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        ~InFlight() {
            std::lock_guard lock(state.mutex);
            --state.in_flight;
            // Wakes every waiter on changed; each one rechecks its own predicate.
            state.changed.notify_all();
        }
    };

    // Waits for the duration or until the service stops; false when it stopped.
    bool wait(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value. A 500 ms delay that runs out without a stop
        // gives false, negated to true.
        return !changed.wait_for(lock, duration, [&] { return stopping; });
    }
    void wait_until_stopping() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping; });
    }

    // Tries the queue for this path, then the queue for any path, then the handler, then a 404.
    // Each queued reply is used once.
    Reply next_reply(const RecordedRequest& request) {
        Handler current;
        {
            std::lock_guard lock(mutex);
            if (auto found = by_path.find(request.path); found != by_path.end() && !found->second.empty()) {
                Reply reply = std::move(found->second.front());
                found->second.pop_front();
                return reply;
            }
            if (!any_path.empty()) {
                Reply reply = std::move(any_path.front());
                any_path.pop_front();
                return reply;
            }
            // The handler is copied under the lock and called outside it, so it can call enqueue
            // or other locked methods without a deadlock.
            current = handler;
        }
        if (current) return current(request);
        return Reply::text(404, "no scripted reply");
    }
};

struct FakeService::Server {
    httplib::Server http;
    std::thread thread;
};

FakeService::FakeService(FakeServiceOptions options)
    : state_(std::make_shared<State>()), server_(std::make_unique<Server>()) {
    // Process-wide: writes to a connection the client or shut_connection has closed then fail with
    // an error instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto& http = server_->http;
    // A pool of 32 worker threads, so at most 32 connections are served at once.
    http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Head and body go out in separate writes; without this the body waits for a delayed ACK.
    http.set_tcp_nodelay(true);
    if (options.keep_alive) {
        // Idle kept-alive connections are closed after one second.
        http.set_keep_alive_timeout(1);
    } else {
        // One request per connection: a dropped connection is then never a reused one, which the
        // client would quietly retry.
        http.set_keep_alive_max_count(1);
    }

    auto state = state_;
    // reader is null for GET and DELETE, whose bodies the library has already read into req.body.
    auto serve = [state](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        // The count ends when this lambda returns. Content providers run later, so time spent
        // stalling a body is not counted.
        State::InFlight counted(*state);
        RecordedRequest record;
        record.method = req.method;
        record.path = req.path;
        record.client_port = req.remote_port;
        for (const auto& [name, value] : req.headers) {
            if (!added_by_server(name)) record.headers.emplace_back(name, value);
        }
        std::size_t slot = 0;
        std::uint64_t limit = 0;
        {
            std::lock_guard lock(state->mutex);
            // Records are never removed, so this index still names the same entry when the full
            // record replaces it below.
            slot = state->requests.size();
            state->requests.push_back(record);
            limit = state->record_limit;
            state->changed.notify_all();
        }
        if (reader) {
            if (req.is_multipart_form_data()) {
                (*reader)(
                    [&](const httplib::MultipartFormData& part) {
                        RecordedPart recorded;
                        recorded.name = part.name;
                        if (!part.filename.empty()) recorded.file_name = part.filename;
                        if (!part.content_type.empty()) recorded.content_type = part.content_type;
                        record.parts.push_back(std::move(recorded));
                        return true;
                    },
                    [&](const char* data, std::size_t length) {
                        // Data that arrives before any part header aborts the read.
                        if (record.parts.empty()) return false;
                        auto& part = record.parts.back();
                        // For example, with limit 10, 8 bytes kept and 5 arriving, 2 are appended
                        // and size still grows by 5.
                        if (part.content.size() < limit)
                            part.content.append(data, std::min<std::uint64_t>(length, limit - part.content.size()));
                        part.size += length;
                        record.body_size += length;
                        return true;
                    });
            } else {
                (*reader)([&](const char* data, std::size_t length) {
                    if (record.body.size() < limit)
                        record.body.append(data, std::min<std::uint64_t>(length, limit - record.body.size()));
                    record.body_size += length;
                    return true;
                });
            }
        } else {
            record.body = req.body;
            record.body_size = req.body.size();
        }
        {
            std::lock_guard lock(state->mutex);
            // Replaces the head-only record with the one that includes the body, and wakes waiters
            // again.
            state->requests[slot] = record;
            state->changed.notify_all();
        }

        Reply reply = state->next_reply(record);
        // A stop during the delay shuts the connection and returns without an answer.
        if (reply.delay.count() > 0 && !state->wait(reply.delay)) {
            shut_connection(req.local_port, req.remote_port);
            return;
        }
        if (reply.drop_connection) {
            shut_connection(req.local_port, req.remote_port);
            // The socket is already shut, so this status never reaches the client, which sees the
            // connection end.
            res.status = 500;
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.stall_after || reply.break_after) {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            const bool stall = reply.stall_after.has_value();
            // Clamped to the body size so the provider never reads past its end. For example, a
            // 100-byte body with stall_after 40 sends 40 bytes and then stalls.
            std::size_t sent = std::min(stall ? *reply.stall_after : *reply.break_after, body->size());
            res.set_content_provider(
                body->size(), reply.content_type,
                [state, body, sent, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The whole prefix goes out in one call. Returning true lets the library call
                    // again at offset sent, where the stall or break happens.
                    if (offset < sent) return sink.write(body->data() + offset, sent - offset);
                    if (stall) state->wait_until_stopping();
                    // Failing the provider makes the server close the connection.
                    return false;
                });
            return;
        }
        res.set_content(reply.body, reply.content_type.c_str());
        // set_content always sets a Content-Type, so an empty type is removed afterwards to mean
        // none.
        if (reply.content_type.empty()) res.headers.erase("Content-Type");
    };

    // POST and PUT receive a ContentReader so their bodies stream through the recording callbacks;
    // GET and DELETE do not.
    http.Get(".*", [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); });
    http.Delete(".*", [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); });
    http.Post(".*", [serve](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        serve(req, res, &reader);
    });
    http.Put(".*", [serve](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        serve(req, res, &reader);
    });

    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake service could not bind a port on 127.0.0.1");
    // Capturing this is sound because the destructor joins the thread before server_ is destroyed.
    server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
    // Stopping is a no-op for a server that is not listening yet, so wait until it is.
    while (!server_->http.is_running()) std::this_thread::yield();
}

FakeService::~FakeService() {
    {
        std::lock_guard lock(state_->mutex);
        // Setting stopping before http.stop lets delayed and stalled handlers return, so the
        // worker threads can finish and the join ends.
        state_->stopping = true;
        state_->changed.notify_all();
    }
    server_->http.stop();
    if (server_->thread.joinable()) server_->thread.join();
}

std::string FakeService::base_url() const { return url("/v1"); }

std::string FakeService::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeService::enqueue(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->any_path.push_back(std::move(reply));
}

void FakeService::enqueue(std::string path, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->by_path[std::move(path)].push_back(std::move(reply));
}

void FakeService::set_handler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void FakeService::set_record_limit(std::uint64_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->record_limit = bytes;
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakeService::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

bool FakeService::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Woken by each record push; returns the predicate's value, so a time-out with enough requests
    // still gives true.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

int FakeService::in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->in_flight;
}

int FakeService::max_in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->max_in_flight;
}

} // namespace corvellan::testing
