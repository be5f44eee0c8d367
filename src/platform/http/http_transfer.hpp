#pragma once

// The inside of one transfer, shared by the pool's thread and the thread that waits for it. Only the
// HTTP client's own files include this.

#include "platform/http/http.hpp"
#include "platform/http/http_head.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvellan::platform::http {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

struct Transfer;

// The open file of a multipart part, read by the engine as it sends.
struct FileSource {
    ReadableFile file;
    Transfer* owner;
};

struct Transfer {
    // Set up before the transfer is submitted, then used by the pool's thread only. The easy handle
    // is declared last so that it goes first: the form, the header list and the body it points to
    // must outlive it.
    std::string url;
    bool https_only = false;
    std::string trust_anchor;
    std::string post_body;
    std::vector<std::unique_ptr<FileSource>> file_sources;
    std::unique_ptr<curl_mime, MimeDeleter> mime;
    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // The header block being received (interim answers and followed redirects come before the head).
    HeadBlock block;
    // Why the upload's file could not be read; set on the pool's thread before the transfer ends.
    std::string upload_error;
    // Requests put on a connection so far, and whether any byte of an answer came since the last:
    // the engine sends a request again on a fresh connection when a reused one dies before
    // answering, and every attempt must be the caller's own.
    int requests_sent = 0;
    bool answer_started = false;
    bool resend_refused = false;
    std::unique_ptr<CURL, EasyDeleter> easy;

    // Shared with the waiting thread, under the mutex.
    std::mutex mutex;
    std::condition_variable_any changed;
    bool head_ready = false;
    int status = 0;
    std::vector<Header> headers;
    std::deque<std::string> chunks;
    std::size_t buffered = 0;
    bool paused = false;
    bool resume_requested = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::string detail;
    bool abandoned = false;
};

} // namespace corvellan::platform::http
