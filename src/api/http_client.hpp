#pragma once

// HTTP POSTs driven by libcurl's multi interface on the GLib main loop: the sockets and the timer
// of a transfer are watched by a GSource of the default main context, so the network never blocks
// the loop.

#include "async/task.hpp"
#include "base/result.hpp"

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string url;
    // Sent in this order, after the ones curl adds itself (Host, Accept, Content-Length).
    std::vector<HttpHeader> headers;
    std::string body;
};

// A whole response. `body_complete` is false when the connection failed before the body was read
// to its end; `body` then holds what arrived.
struct HttpResponse {
    long status = 0;
    // The Content-Type of the final response, as sent; empty when there is none.
    std::string content_type;
    std::string body;
    bool body_complete = false;
};

// The standard reason phrase of a status code, empty when the code has none.
[[nodiscard]] std::string_view reason_phrase(long status);

// The body decoded as UTF-8 from the charset named by a Content-Type value (UTF-8 when none is
// named or the name is unknown); malformed sequences become U+FFFD.
[[nodiscard]] std::string decode_body(std::string_view body, std::string_view content_type);

// How long a reply may keep us waiting and how large it may grow.
struct StreamLimits {
    // Until the connection is made (name lookup, TCP and TLS included).
    std::chrono::milliseconds connect;
    // Without a single byte (a keep-alive counts), from the request on.
    std::chrono::milliseconds idle;
    // Head and body together.
    std::size_t max_bytes;
};

// The limits every provider call runs under.
inline constexpr StreamLimits REPLY_LIMITS{std::chrono::seconds(15), std::chrono::seconds(60),
                                           8u * 1024 * 1024};

// "No reply from the provider for 60 s." for the idle limit given.
[[nodiscard]] std::string silence_message(std::chrono::milliseconds idle);
inline constexpr std::string_view TOO_LARGE_MESSAGE = "Reply too large";

struct HttpHead {
    long status = 0;
    // The Content-Type of the final response, as sent; empty when there is none.
    std::string content_type;
};

// The words for a transport failure a user can act on, from curl's result code and the system's
// error number of the connect: "no connection to HOST within 15 s" (the connect limit, lookup,
// TCP and TLS included), "connection refused by HOST", "cannot connect to HOST", "cannot resolve
// host HOST". Empty for every other failure.
[[nodiscard]] std::string transport_reason(int curl_code, int os_errno, std::string_view host,
                                           std::chrono::milliseconds connect);

// A POST whose reply is read as it arrives. Errors: no response at all (name resolution,
// connection, TLS or protocol failure, or a connection cut inside the body) carries curl's
// description as its cause and an empty message, for callers to put their own on it (with
// `failure_reason()` beside it); a broken limit carries its message. Redirects are not followed,
// TLS peers are always verified and the connection is never kept for reuse.
//
// Destroying the stream (as cancelling the awaiting task does) closes the connection at once and
// withdraws every pending resumption and timer. Resumptions come from the main loop, never from
// inside curl.
class HttpStream {
  public:
    HttpStream(HttpRequest request, StreamLimits limits);
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;
    ~HttpStream();

    struct Transfer;
    struct HeadAwaiter {
        Transfer& transfer;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> awaiting) noexcept;
        Result<HttpHead> await_resume();
    };
    struct ReadAwaiter {
        Transfer& transfer;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> awaiting) noexcept;
        Result<std::string> await_resume();
    };

    // Sends the request and waits for the final response head.
    [[nodiscard]] HeadAwaiter head() noexcept { return {*transfer_}; }
    // After the head: the body bytes that arrived since the last read, or an empty text once the
    // body ended normally.
    [[nodiscard]] ReadAwaiter read() noexcept { return {*transfer_}; }
    // After a transport failure: its transport_reason, empty when it has none.
    [[nodiscard]] std::string_view failure_reason() const noexcept;

  private:
    std::unique_ptr<Transfer> transfer_;
};

} // namespace quill::api
