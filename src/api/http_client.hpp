#pragma once

// One HTTP POST driven by libcurl's multi interface on the GLib main loop: the sockets and the
// timer of the transfer are watched by a GSource of the default main context, so the network never
// blocks the loop. Destroying the awaitable (as cancelling the awaiting task does) aborts the
// transfer, closes its connection and withdraws any pending resumption.

#include "async/task.hpp"
#include "base/result.hpp"

#include <coroutine>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
    std::string url;
    // Sent in this order, after the ones curl adds itself (Host, Accept, Content-Length).
    std::vector<HttpHeader> headers;
    std::string body;
};

// A response whose head arrived. `body_complete` is false when the connection failed before the
// body was read to its end; `body` then holds what arrived.
struct HttpResponse {
    long status = 0;
    // The Content-Type of the final response, as sent; empty when there is none.
    std::string content_type;
    std::string body;
    bool body_complete = false;
};

// Whether the text can be a header value: no control characters other than horizontal tab.
[[nodiscard]] bool is_valid_header_value(std::string_view value);

// The standard reason phrase of a status code, empty when the code has none.
[[nodiscard]] std::string_view reason_phrase(long status);

// The body decoded as UTF-8 from the charset named by a Content-Type value (UTF-8 when none is
// named or the name is unknown); malformed sequences become U+FFFD.
[[nodiscard]] std::string decode_body(std::string_view body, std::string_view content_type);

// Awaitable POST. The error (no response: name resolution, connection, TLS or protocol failure)
// carries curl's description as its cause and an empty message; callers put their own message on
// it. Redirects are not followed, TLS peers are always verified and the connection is never kept
// for reuse.
class HttpPost {
  public:
    explicit HttpPost(HttpRequest request);
    HttpPost(const HttpPost&) = delete;
    HttpPost& operator=(const HttpPost&) = delete;
    ~HttpPost();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting);
    Result<HttpResponse> await_resume();

    struct Transfer;

  private:
    HttpRequest request_;
    std::unique_ptr<Transfer> transfer_;
};

[[nodiscard]] inline HttpPost http_post(HttpRequest request) {
    return HttpPost(std::move(request));
}

} // namespace quill::api
