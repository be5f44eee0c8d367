/*
 * A libcurl-backed HTTP client. Client::send validates headers, parses the URL and configures an
 * easy handle inside a shared Transfer, then posts it to a Pool. The Pool's own thread drives a
 * curl multi handle and applies Add, Remove and Resume commands queued under a mutex. Callbacks on
 * that thread fill the Transfer under its mutex and notify its condition variable. The sending
 * thread waits there for the head, and a Response waits there for body chunks. Abandoning a
 * transfer sets a flag the callbacks obey and queues its removal.
 */
#include "platform/http/http.hpp"
#include "platform/http/http_head.hpp"
#include "platform/http/http_transfer.hpp"
#include "platform/log/log.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace corvellan::platform::http {
namespace {

// These deleters let unique_ptr release curl objects with the matching curl cleanup function.
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// What the engine may receive ahead of the reader before the transfer pauses; it is resumed once the
// reader has taken the buffer below half of this. A reader keeps up with any connection, so a few
// hundred kilobytes in flight lose no speed, while every byte of the limit adds to the peak memory
// of a download that is itself held in memory (the FFmpeg archive).
constexpr std::size_t buffer_limit = 512 * 1024;

// A function-local static runs curl_global_init once per process, even with concurrent first
// callers; its result is not checked here.
void initialise_curl_once() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)code;
}

// Field values may hold any byte but the control characters (tab excepted): a line feed or carriage
// return would end the header early and let a value smuggle in headers of its own.
bool valid_header_value(std::string_view value) {
    // Rejects bytes 0x00 to 0x1F except tab, and DEL (0x7F); bytes of 0x80 and above pass, so
    // UTF-8 text is allowed.
    return std::ranges::none_of(value, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool valid_header_name(std::string_view name) {
    // A name must be a non-empty token of visible ASCII (0x21 to 0x7E) without any separator.
    // "X-Api-Key" passes; "Content Type" fails on the space.
    constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return !name.empty() && std::ranges::all_of(name, [&](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && separators.find(c) == std::string_view::npos;
    });
}

// The cause stays as the root; the outermost message is the fixed text followed by " for url ("
// and the parsed URL.
Error with_url(std::string cause, std::string_view text, const std::string& url) {
    return Error(std::move(cause)).add_context(std::string(text) + " for url (" + url + ")");
}

// ---- callbacks, all on the pool's thread ----

void deliver_head_locked(Transfer& t, int status, std::vector<Header> headers) {
    // Only the first delivery counts: later calls from on_body or finish find head_ready set and
    // leave the status and headers as first published.
    if (t.head_ready) return;
    t.status = status;
    t.headers = std::move(headers);
    t.head_ready = true;
    t.changed.notify_all();
}

// Header lines arrive one at a time and go to the head parser; the status and headers are
// published once it reports the block complete. Returning 0 for an abandoned transfer makes curl
// fail it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Records that the current request got an answer byte; on_request_start reads this to tell a
    // redirect from a silent re-send.
    t.answer_started = true;

    {
        std::lock_guard lock(t.mutex);
        if (t.abandoned) return 0;
        // Trailers after the body: the head has long been delivered.
        if (t.head_ready) return length;
    }
    // The parser runs outside the mutex; only publishing its result takes the lock again.
    if (t.block.take_line(std::string_view(data, length))) {
        std::lock_guard lock(t.mutex);
        deliver_head_locked(t, t.block.status(), t.block.headers());
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::lock_guard lock(t.mutex);
    if (t.abandoned) return 0;
    // A body without a head of its own (an answer without a status line) still has one.
    deliver_head_locked(t, t.block.status(), t.block.headers());
    // With 512 KiB or more still unread, the chunk is refused with a pause and not buffered; curl
    // keeps it and delivers it again after CURLPAUSE_CONT. The check comes before adding, so the
    // buffer can exceed the limit by up to one chunk.
    if (t.buffered >= buffer_limit) {
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t.chunks.emplace_back(data, length);
    t.buffered += length;
    // Wakes next_chunk, which waits for a chunk or the end.
    t.changed.notify_all();
    return length;
}

std::size_t on_file_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& source = *static_cast<FileSource*>(user);
    for (;;) {
        // Reads straight into curl's buffer, and 0 at end of file ends the part. EINTR retries.
        // Any other error keeps strerror's text for the failure texts and aborts the upload.
        ssize_t got = ::read(source.file.descriptor(), buffer, size * count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        source.owner->upload_error = std::strerror(errno);
        return CURL_READFUNC_ABORT;
    }
}

int on_file_seek(void* user, curl_off_t offset, int origin) {
    auto& source = *static_cast<FileSource*>(user);
    // Lets curl rewind the file part when it must send the body again; curl passes SEEK_SET,
    // SEEK_CUR or SEEK_END as origin.
    return ::lseek(source.file.descriptor(), static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_CANTSEEK
                                                                                     : CURL_SEEKFUNC_OK;
}

// Called before each request goes out on a connection: the first, each followed redirect (after
// its answer's head) and each silent re-send of the engine (after nothing at all).
int on_request_start(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    // A later request whose predecessor received no answer byte is a silent re-send. It is
    // refused, and resend_refused makes finish report "the connection closed before any answer". A
    // redirect passes, because its answer set answer_started.
    if (t.requests_sent > 0 && !t.answer_started) {
        t.resend_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    ++t.requests_sent;
    t.answer_started = false;
    return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    std::lock_guard lock(t.mutex);
    // A nonzero return aborts the transfer, so an abandoned transfer stops at its next progress
    // call even when no data is moving.
    return t.abandoned ? 1 : 0;
}

// The message of the library for a finished transfer: its error buffer when it wrote one.
std::string library_detail(const Transfer& t, CURLcode code) {
    // Reads the CURLOPT_ERRORBUFFER set in configure as a C string. When curl wrote nothing there,
    // the generic text for the code is used instead.
    std::string detail(t.error_buffer);
    if (detail.empty()) detail = curl_easy_strerror(code);
    return detail;
}

} // namespace

// ---- the pool ----

class Pool {
public:
    static Result<std::shared_ptr<Pool>> create(ClientSettings settings) {
        initialise_curl_once();
        MultiHandle multi(curl_multi_init());
        if (!multi)
            return fail(Error("the transfer engine could not be set up").add_context(std::string(builder_error_text)));
        auto pool = std::shared_ptr<Pool>(new Pool(std::move(multi), settings));
        try {
            // The thread gets a raw pointer; this holds because the pool's destructor joins the
            // thread before the pool goes. A thread that cannot start makes create fail with
            // "builder error".
            pool->thread_ = std::thread([raw = pool.get()] { raw->run(); });
        } catch (const std::system_error& e) {
            return fail(Error(e.what()).add_context(std::string(builder_error_text)));
        }
        return pool;
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Sets stopping_ under the mutex and wakes curl_multi_poll so run sees the flag at once, then
    // joins. run fails every transfer that is still active before it returns.
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_.get());
        if (thread_.joinable()) thread_.join();
    }

    [[nodiscard]] const ClientSettings& settings() const { return settings_; }

    void submit(std::shared_ptr<Transfer> transfer) { post(Command::Add, std::move(transfer)); }
    // Only the first abandon of an unfinished transfer posts Remove. A finished transfer has
    // already left active_. The flag alone makes the callbacks stop it even before the command is
    // applied.
    void abandon(const std::shared_ptr<Transfer>& transfer) {
        {
            std::lock_guard lock(transfer->mutex);
            if (transfer->abandoned || transfer->finished) {
                transfer->abandoned = true;
                return;
            }
            transfer->abandoned = true;
        }
        post(Command::Remove, transfer);
    }
    void resume(std::shared_ptr<Transfer> transfer) { post(Command::Resume, std::move(transfer)); }

private:
    enum class Command { Add, Remove, Resume };

    Pool(MultiHandle multi, ClientSettings settings) : multi_(std::move(multi)), settings_(settings) {}

    // Queues the command under mutex_ and wakes the poll, so it is applied without waiting out the
    // 1000 ms poll timeout.
    void post(Command command, std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            commands_.emplace_back(command, std::move(transfer));
        }
        curl_multi_wakeup(multi_.get());
    }

    // Publishes the outcome once. On success it also delivers the head, which covers an answer
    // with no header lines or body. On failure, detail explains it and head_ready stays as the
    // callbacks left it; send_failure reads that to tell a send failure from a body failure.
    void finish(Transfer& t, CURLcode code) {
        std::lock_guard lock(t.mutex);
        if (t.finished) return;
        t.finished = true;
        t.result = code;
        if (code != CURLE_OK)
            t.detail = t.resend_refused ? "the connection closed before any answer" : library_detail(t, code);
        if (code == CURLE_OK) deliver_head_locked(t, t.block.status(), t.block.headers());
        t.changed.notify_all();
    }

    void apply(Command command, const std::shared_ptr<Transfer>& t) {
        CURL* easy = t->easy.get();
        switch (command) {
        // An abandoned transfer is never added. A failed add is finished in place so its waiting
        // sender wakes with curl's message. Otherwise active_ keeps the Transfer alive while curl
        // uses it.
        case Command::Add: {
            {
                std::lock_guard lock(t->mutex);
                if (t->abandoned) return;
            }
            if (CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK) {
                std::lock_guard lock(t->mutex);
                t->finished = true;
                t->result = CURLE_FAILED_INIT;
                t->detail = curl_multi_strerror(code);
                t->changed.notify_all();
                return;
            }
            active_.emplace(easy, t);
            return;
        }
        case Command::Remove:
            // Acts only when active_ still holds the handle; a transfer that run already finished
            // has been removed from curl.
            if (active_.erase(easy) != 0) curl_multi_remove_handle(multi_.get(), easy);
            return;
        case Command::Resume: {
            // A Resume for a transfer that is no longer active or no longer paused does nothing.
            // Clearing resume_requested lets next_chunk ask again after a later pause.
            if (!active_.contains(easy)) return;
            {
                std::lock_guard lock(t->mutex);
                if (!t->paused) return;
                t->paused = false;
                t->resume_requested = false;
            }
            // May deliver the held-back data right here, through on_body.
            curl_easy_pause(easy, CURLPAUSE_CONT);
            return;
        }
        }
    }

    // Each pass swaps out the queued commands under the mutex and applies them, lets curl work,
    // and collects finished transfers. It then waits up to 1000 ms for socket activity or a
    // wakeup. Commands go first so that a newly added handle starts in the same pass.
    void run() {
        std::vector<std::pair<Command, std::shared_ptr<Transfer>>> commands;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                commands.swap(commands_);
            }
            for (const auto& [command, transfer] : commands) apply(command, transfer);
            commands.clear();

            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                const CURLcode code = message->data.result;
                auto found = active_.find(easy);
                // A transfer taken out by a Remove command is no longer in active_ and is skipped.
                if (found == active_.end()) continue;
                auto transfer = std::move(found->second);
                active_.erase(found);
                curl_multi_remove_handle(multi_.get(), easy);
                finish(*transfer, code);
            }
            curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
        }
        // After stopping, each transfer still in flight is detached from curl and finished with
        // "the connection pool was closed", which wakes its waiters.
        for (auto& [easy, transfer] : active_) {
            curl_multi_remove_handle(multi_.get(), easy);
            std::lock_guard lock(transfer->mutex);
            transfer->finished = true;
            transfer->result = CURLE_ABORTED_BY_CALLBACK;
            transfer->detail = "the connection pool was closed";
            transfer->changed.notify_all();
        }
        active_.clear();
    }

    MultiHandle multi_;
    ClientSettings settings_;
    // mutex_ guards commands_ and stopping_; active_ needs no lock because only run and apply,
    // both on the pool thread, touch it.
    std::mutex mutex_;
    std::vector<std::pair<Command, std::shared_ptr<Transfer>>> commands_;
    bool stopping_ = false;
    std::thread thread_;
    // The pool thread's own: transfers handed to the engine.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
};

// ---- errors ----

bool is_cancelled(const Error& error) { return error.root() == cancelled_text; }

Error decoding_error(std::string cause) {
    return Error(std::move(cause)).add_context(std::string(decoding_error_text));
}

namespace {

Error cancelled() { return Error(std::string(cancelled_text)); }

// Certificate and handshake refusals, whose reason only the engine's message holds.
bool is_tls_failure(CURLcode code) {
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return true;
    default:
        return false;
    }
}

// The one place where the engine's outcomes become the four texts.
Error send_failure(const Transfer& t) {
    // The order decides the text. A file read error comes first. Once the head has arrived, the
    // failure belongs to the body and carries no URL. An https_only refusal becomes "address is
    // not HTTPS" under the sending text. A malformed URL or unsupported scheme is a builder error.
    // Anything else is a sending error over curl's detail.
    if (!t.upload_error.empty()) return with_url(t.upload_error, body_error_text, t.url);
    if (t.head_ready) return Error(t.detail).add_context(std::string(body_error_text));
    // With https_only, configure limits both direct and redirect protocols to https, so a
    // plain-HTTP address ends in CURLE_UNSUPPORTED_PROTOCOL.
    if (t.https_only && t.result == CURLE_UNSUPPORTED_PROTOCOL)
        return with_url(std::string(not_https_text), sending_error_text, t.url);
    switch (t.result) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return with_url(t.detail, builder_error_text, t.url);
    default:
        // The texts callers show are fixed and say nothing of the certificate; the log says why.
        if (is_tls_failure(t.result))
            log::warn(log::target::lib, "the secure connection to {} failed: {}", t.url, t.detail);
        return with_url(t.detail, sending_error_text, t.url);
    }
}

Error body_failure(const Transfer& t) {
    if (!t.upload_error.empty()) return Error(t.upload_error).add_context(std::string(body_error_text));
    return Error(t.detail).add_context(std::string(body_error_text));
}

Error builder_error(std::string cause) { return Error(std::move(cause)).add_context(std::string(builder_error_text)); }

// Parses the URL as the engine will; answers its normalised text.
Result<std::string> parse_url(const std::string& text) {
    // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the check below can refuse all but http
    // and https with its own message. Each curl string is held in a CurlText and freed on every
    // return.
    UrlHandle url(curl_url());
    if (!url) return fail(builder_error("out of memory"));
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return fail(builder_error(curl_url_strerror(code)));
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return fail(builder_error("URL not readable"));
    CurlText normalised(raw);
    char* raw_scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK)
        return fail(builder_error("URL without a scheme"));
    CurlText scheme(raw_scheme);
    std::string_view scheme_text(scheme.get());
    if (scheme_text != "http" && scheme_text != "https")
        return fail(with_url("URL scheme is not allowed", builder_error_text, normalised.get()));
    return std::string(normalised.get());
}

struct SlistAppender {
    Transfer& t;
    // curl_slist_append answers the list head. On success the owned pointer is swapped without
    // freeing, since the old nodes stay part of the list. On failure the old list stays owned.
    bool operator()(const std::string& line) {
        curl_slist* next = curl_slist_append(t.header_list.get(), line.c_str());
        if (!next) return false;
        t.header_list.release();
        t.header_list.reset(next);
        return true;
    }
};

// The form is tied to the easy handle. Each file part gets a FileSource in t.file_sources, whose
// heap address, given to curl as callback data, stays valid for the transfer's life. The
// FileSource shares the part's descriptor and points back to t so read errors land in
// upload_error.
Result<void> build_mime(Transfer& t, MultipartForm& form) {
    t.mime.reset(curl_mime_init(t.easy.get()));
    if (!t.mime) return fail(builder_error("multipart form could not be set up"));
    for (auto& part : form.parts) {
        curl_mimepart* piece = curl_mime_addpart(t.mime.get());
        if (!piece || curl_mime_name(piece, part.name.c_str()) != CURLE_OK)
            return fail(builder_error("multipart part could not be set up"));
        CURLcode code = CURLE_OK;
        if (auto* text = std::get_if<std::string>(&part.content)) {
            code = curl_mime_data(piece, text->data(), text->size());
        } else {
            auto& source = t.file_sources.emplace_back(
                std::make_unique<FileSource>(FileSource{std::get<ReadableFile>(part.content), &t}));
            // Unknown size: the engine sends the body chunked and reads the file as it goes.
            code = curl_mime_data_cb(piece, -1, &on_file_read, &on_file_seek, nullptr, source.get());
        }
        if (code == CURLE_OK && part.file_name) code = curl_mime_filename(piece, part.file_name->c_str());
        if (code == CURLE_OK && part.content_type) code = curl_mime_type(piece, part.content_type->c_str());
        if (code != CURLE_OK) return fail(builder_error(curl_easy_strerror(code)));
    }
    return {};
}

Result<void> configure(Transfer& t, Request& request, const ClientSettings& settings) {
    CURL* easy = t.easy.get();
    SlistAppender append{t};
    for (const auto& header : request.headers) {
        // Each header goes in as "Name: value", already checked in send; a header of the same name
        // as one of curl's own replaces it.
        if (!append(header.name + ": " + header.value)) return fail(builder_error("out of memory"));
    }
    // The engine would otherwise announce a large or chunked body with "Expect: 100-continue" and
    // wait for the server's go-ahead.
    if (!append("Expect:")) return fail(builder_error("out of memory"));

    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    // NOSIGNAL keeps curl from using signals, as libcurl requires when it runs outside the main
    // thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const char* protocols = t.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // A trust anchor replaces both the CA file and the CA directory, so only its certificates are
    // trusted.
    if (!t.trust_anchor.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, t.trust_anchor.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Keeps a proxy's CONNECT answer headers away from on_header, so the head parser sees only the
    // server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_request_start);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Progress calls must be on for on_progress, and so for abandonment, to take effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // The request's own time-out wins over the client's; with neither set, there is no
    // whole-request limit. For example, 30000 ms becomes CURLOPT_TIMEOUT_MS 30000.
    if (auto timeout = request.options.timeout ? request.options.timeout : settings.timeout)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
    if (auto stall = request.options.stall_timeout) {
        // Fewer than 1 byte per second for the whole stall period fails the transfer; in effect,
        // nothing moved for that long.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall->count()));
    }

    if (request.method == Method::Post) {
        if (auto* json = std::get_if<JsonBody>(&request.body)) {
            if (!append("Content-Type: application/json")) return fail(builder_error("out of memory"));
            // Kept in the Transfer because CURLOPT_POSTFIELDS does not copy the data, which must
            // live as long as the transfer.
            t.post_body = std::move(json->json);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.post_body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.post_body.data());
        } else if (auto* form = std::get_if<MultipartForm>(&request.body)) {
            if (auto built = build_mime(t, *form); !built) return built;
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, t.mime.get());
        } else {
            // A POST without a body sends an empty body with length 0.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // Set last so that the list includes Content-Type. curl does not copy the list, so the
    // Transfer owns it for the transfer's life.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list.get());
    return {};
}

} // namespace

// ---- files ----

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    auto descriptor = FileDescriptor::open_for_reading(path);
    if (!descriptor) return propagate(descriptor);
    return ReadableFile(std::make_shared<FileDescriptor>(std::move(*descriptor)));
}

int ReadableFile::descriptor() const { return descriptor_->get(); }

// ---- client ----

Result<Client> Client::create(ClientSettings settings) {
    auto pool = Pool::create(settings);
    if (!pool) return propagate(pool);
    return Client(std::move(*pool));
}

// All validation and setup run on the calling thread before submission, so a builder error sends
// nothing. The wait ends when the head arrives or the transfer finishes. A stop request abandons
// the transfer, and a finished transfer without a head becomes send_failure.
Result<Response> Client::send(Request request, std::stop_token stop) const {
    for (const auto& header : request.headers) {
        if (!valid_header_name(header.name)) return fail(builder_error("invalid HTTP header name"));
        if (!valid_header_value(header.value)) return fail(builder_error("failed to parse header value"));
    }
    auto url = parse_url(request.url);
    if (!url) return propagate(url);

    auto transfer = std::make_shared<Transfer>();
    transfer->url = std::move(*url);
    transfer->https_only = request.options.https_only;
    if (request.options.trust_anchor) transfer->trust_anchor = request.options.trust_anchor->string();
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) return fail(builder_error("the transfer could not be set up"));
    if (auto configured = configure(*transfer, request, pool_->settings()); !configured) return propagate(configured);

    if (stop.stop_requested()) return fail(cancelled());
    pool_->submit(transfer);
    {
        std::unique_lock lock(transfer->mutex);
        // Waiting with a stop token answers false only when a stop was requested while the
        // predicate still failed. The lock is released first because abandon takes the same mutex.
        if (!transfer->changed.wait(lock, stop, [&] { return transfer->head_ready || transfer->finished; })) {
            lock.unlock();
            pool_->abandon(transfer);
            return fail(cancelled());
        }
        if (!transfer->head_ready) return fail(send_failure(*transfer));
    }
    // The Response shares the pool, so the pool thread lives as long as any answer that is still
    // being read.
    return Response(pool_, std::move(transfer));
}

// ---- response ----

Response::Response(std::shared_ptr<Pool> pool, std::shared_ptr<Transfer> transfer)
    : pool_(std::move(pool)), transfer_(std::move(transfer)) {}

Response::Response(Response&&) noexcept = default;

// Abandons its own transfer before taking the other's; the moved-from shared_ptr is empty, so the
// other's destructor does nothing.
Response& Response::operator=(Response&& other) noexcept {
    if (this != &other) {
        if (transfer_) pool_->abandon(transfer_);
        pool_ = std::move(other.pool_);
        transfer_ = std::move(other.transfer_);
    }
    return *this;
}

// Abandoning a finished transfer only sets the flag, so dropping a fully read answer posts nothing
// to the pool.
Response::~Response() {
    if (transfer_) pool_->abandon(transfer_);
}

int Response::status() const { return transfer_->status; }

const std::vector<Header>& Response::headers() const { return transfer_->headers; }

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& header : transfer_->headers) {
        if (same_header_name(header.name, name)) return std::string_view(header.value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
    auto value = header("content-length");
    if (!value) return std::nullopt;
    return parse_content_length(*value);
}

const std::string& Response::url() const { return transfer_->url; }

Result<std::optional<std::string>> Response::next_chunk(std::stop_token stop) {
    Transfer& t = *transfer_;
    std::unique_lock lock(t.mutex);
    // Buffered chunks are handed out before a finished transfer's result is looked at, so a body
    // that failed midway still yields what arrived first.
    if (!t.changed.wait(lock, stop, [&] { return !t.chunks.empty() || t.finished; })) {
        lock.unlock();
        pool_->abandon(transfer_);
        return fail(cancelled());
    }
    if (!t.chunks.empty()) {
        std::string chunk = std::move(t.chunks.front());
        t.chunks.pop_front();
        t.buffered -= chunk.size();
        // Resumes once the buffer falls below half the limit (256 KiB), and only once per pause;
        // resume_requested blocks further posts until apply clears it.
        if (t.paused && !t.resume_requested && t.buffered < buffer_limit / 2) {
            t.resume_requested = true;
            lock.unlock();
            pool_->resume(transfer_);
        }
        return std::optional<std::string>(std::move(chunk));
    }
    // Once no chunks remain, a failure code becomes body_failure, and CURLE_OK means the body
    // ended.
    if (t.result != CURLE_OK) return fail(body_failure(t));
    return std::optional<std::string>();
}

Result<std::string> Response::bytes(std::stop_token stop) {
    std::string body;
    for (;;) {
        auto chunk = next_chunk(stop);
        if (!chunk) return propagate(chunk);
        if (!*chunk) return body;
        // The first chunk is moved in rather than copied; later ones are appended.
        if (body.empty())
            body = std::move(**chunk);
        else
            body += **chunk;
    }
}

Result<std::string> Response::text(std::stop_token stop) {
    auto body = bytes(stop);
    if (!body) return body;
    std::optional<std::string> charset;
    // The Content-Type's charset chooses the decoding. With no header or no parameter, charset
    // stays empty and decode_text uses UTF-8.
    if (auto type = header("content-type")) charset = charset_of(*type);
    return decode_text(*body, charset);
}

} // namespace corvellan::platform::http
