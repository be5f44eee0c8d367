#pragma once

#include "platform/error/error.hpp"
#include "platform/os/file_descriptor.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The HTTP client: one `Client` is one connection pool, a transfer engine driven by a thread of its
// own (named "http-client"), which ends when the last copy of the client and its answers goes. Any
// thread may submit a request and wait for its answer, and may give up waiting at any time through
// a stop token; the transfer is then dropped from the engine at once.
//
// Failure texts (the outermost message of an `Error`; the library's own detail is the cause below):
//   "builder error"                  the request cannot be formed (a header value with a control
//                                    character other than tab, a URL that does not parse); nothing
//                                    is sent
//   "error sending request"          no connection, a refused or broken connection, TLS, redirects,
//                                    a time-out before the answer's head arrived
//   "request or response body error" the body failed while being sent or read, a time-out included
//   "error decoding response body"   an answer that is not the expected record (see decoding_error)
// Failures of `Client::send` end with " for url (" + URL + ")" once the URL has been parsed; failures
// while reading an answer's body carry no URL.
namespace corvellan::platform::http {

inline constexpr std::string_view builder_error_text = "builder error";
inline constexpr std::string_view sending_error_text = "error sending request";
inline constexpr std::string_view body_error_text = "request or response body error";
inline constexpr std::string_view decoding_error_text = "error decoding response body";
// The root message of a wait given up through its stop token (kind `Cancelled`). Callers that were
// asked to stop test their token (or `is_cancelled`) and do not show this text.
inline constexpr std::string_view cancelled_text = "request cancelled";
// The root message, of kind `NotHttps`, when a request made with `https_only` meets an address
// that is not HTTPS (its own, or one that a redirect leads to).
inline constexpr std::string_view not_https_text = "address is not HTTPS";
// How long a download may receive nothing before it fails: long enough for a slow link, short
// enough that a dead server does not hang a download for good.
inline constexpr std::chrono::seconds download_stall_timeout{60};

[[nodiscard]] inline bool is_cancelled(const Error& error) { return error.is(ErrorKind::Cancelled); }
// The failure of a wait given up through its stop token: `cancelled_text`, of kind `Cancelled`.
[[nodiscard]] Error cancelled();
// "error decoding response body" over the reader's own message as its cause.
[[nodiscard]] Error decoding_error(std::string cause);

struct Header {
    std::string name;
    std::string value;
};

// A file opened for reading; its descriptor is closed with the last owner.
class ReadableFile {
public:
    // The operating system's error text on failure ("No such file or directory").
    static Result<ReadableFile> open(const std::filesystem::path& path);

    [[nodiscard]] int descriptor() const;

private:
    explicit ReadableFile(std::shared_ptr<FileDescriptor> descriptor) : descriptor_(std::move(descriptor)) {}
    std::shared_ptr<FileDescriptor> descriptor_;
};

// One part of a multipart/form-data body. A file part is read from its open file while the request
// is sent, without a declared length, so the request body goes out chunked.
struct FormPart {
    std::string name;
    std::variant<std::string, ReadableFile> content;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

struct MultipartForm {
    std::vector<FormPart> parts;
};

// A JSON text sent as it is, with "Content-Type: application/json".
struct JsonBody {
    std::string json;
};

using Body = std::variant<std::monostate, JsonBody, MultipartForm>;

enum class Method { Get, Post };

struct RequestOptions {
    // From the start of the request until its body has been read. Absent: the client's setting.
    std::optional<std::chrono::milliseconds> timeout;
    // Fails the transfer when no byte moves in either direction for this long.
    std::optional<std::chrono::seconds> stall_timeout;
    // Refuses to connect anywhere but over HTTPS, redirects included.
    bool https_only = false;
    // Trusts the certificate authorities in this PEM file instead of the system's.
    std::optional<std::filesystem::path> trust_anchor;
};

struct Request {
    Method method = Method::Get;
    std::string url;
    std::vector<Header> headers;
    Body body;
    RequestOptions options;
};

struct ClientSettings {
    // The whole-request time-out of every request that sets none itself; absent: none.
    std::optional<std::chrono::milliseconds> timeout;
};

class Pool;
struct Transfer;

// An answer whose status and headers have arrived; its body is read on demand. Dropping it before
// the body has been read drops the transfer.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    ~Response();

    [[nodiscard]] int status() const;
    // In the order received; names as the server wrote them.
    [[nodiscard]] const std::vector<Header>& headers() const;
    // The first header of that name, compared without regard to case.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    // The announced Content-Length, when there is one that reads as a number.
    [[nodiscard]] std::optional<std::uint64_t> content_length() const;
    // The URL that was requested, as parsed.
    [[nodiscard]] const std::string& url() const;

    // The next piece of the body as it arrived, or std::nullopt once the body has ended.
    Result<std::optional<std::string>> next_chunk(std::stop_token stop = {});
    // The rest of the body.
    Result<std::string> bytes(std::stop_token stop = {});
    // The rest of the body decoded by the charset that Content-Type names (UTF-8 when it names none
    // or one that is not known), malformed sequences replaced by U+FFFD.
    Result<std::string> text(std::stop_token stop = {});

private:
    friend class Client;
    Response(std::shared_ptr<Pool> pool, std::shared_ptr<Transfer> transfer);

    std::shared_ptr<Pool> pool_;
    std::shared_ptr<Transfer> transfer_;
};

class Client {
public:
    // "builder error" with the cause when the transfer engine cannot be set up.
    static Result<Client> create(ClientSettings settings = {});

    // Sends the request and waits until the answer's status and headers have arrived. Safe to call
    // from many threads at once. A stop request ends the wait at once with `cancelled_text`.
    Result<Response> send(Request request, std::stop_token stop = {}) const;

private:
    explicit Client(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
    std::shared_ptr<Pool> pool_;
};

// The status code followed by its standard reason phrase ("401 Unauthorized"), or by
// "<unknown status code>" for a code that has none.
[[nodiscard]] std::string status_line(int status);

// Decodes a body by a charset label as it appears in a Content-Type header (absent: UTF-8). A byte
// order mark at the start wins over the label and is removed.
[[nodiscard]] std::string decode_text(std::string_view bytes, std::optional<std::string_view> charset);
// The charset parameter of a Content-Type value, unquoted.
[[nodiscard]] std::optional<std::string> charset_of(std::string_view content_type);

} // namespace corvellan::platform::http
