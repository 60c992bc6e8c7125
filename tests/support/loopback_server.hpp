#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for the client tests. It runs its own accept loop on a
// thread, so the GLib loop the client runs on is never blocked, and it wakes the default main
// context whenever it records something so that `run_until` conditions on it are re-checked.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quill::test {

struct RecordedRequest {
    std::string method;
    std::string target;
    // In the order received; values without the leading white space after the colon.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Part of a reply sent slowly: its bytes, then a pause before the next part.
struct ReplyStep {
    std::string bytes;
    std::chrono::milliseconds pause{0};
};

struct ScriptedReply {
    // Written as they are, then the connection is closed...
    std::string bytes;
    // ...unless this is set: then the server waits for the client to close it.
    bool hang = false;
    // Sent after `bytes`, one after the other, before the close (or the wait).
    std::vector<ReplyStep> steps{};
    // When not empty: sent over and over after the steps, until the client closes the connection.
    std::string flood{};
};

// Plain HTTP, or TLS with a freshly made self-signed certificate that no client trusts.
enum class Transport { Plain, UntrustedTls };

class LoopbackServer {
  public:
    explicit LoopbackServer(Transport transport = Transport::Plain);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    int port() const { return port_; }

    // The reply to every request from now on.
    void reply_with(ScriptedReply reply);
    // The reply to the next request only, before those of `reply_with` (queued in order).
    void reply_next(ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    // Accepted so far.
    int connections() const;
    // Accepted and not closed yet, by either side.
    int open_connections() const;
    // Connections the client closed while the server was still sending or holding them open.
    int closed_by_client() const;
    // TLS only: handshakes that completed (a verifying client completes none).
    int handshakes() const;
    // Waits until the client closed a connection held open by a hanging, slow or flooding reply.
    bool wait_closed_by_client(std::chrono::milliseconds limit);

    // A complete HTTP/1.1 response with Content-Length (and Content-Type when not empty).
    static std::string response(int status, std::string_view reason, std::string_view content_type,
                                std::string_view body);
    // A port on 127.0.0.1 where nothing listens.
    static int unused_port();

  private:
    enum class Sent { Done, ClientClosed, Stopping };

    void run();
    void serve(int conn);
    // Writes all of `data` unless the client closes first or the server stops.
    Sent send_all(int conn, std::string_view data);
    // Waits the given time (forever when none), noticing the client closing meanwhile.
    Sent wait(int conn, std::optional<std::chrono::milliseconds> limit);
    void note_closed_by_client();
    // Appends what is available on `conn`: its size, 0 at the end of the stream, -1 when the
    // server stops.
    long receive(int conn, std::string& into);

    struct Tls;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ScriptedReply reply_;
    std::deque<ScriptedReply> next_;
    std::vector<RecordedRequest> requests_;
    int connections_ = 0;
    int open_connections_ = 0;
    int handshakes_ = 0;
    int closed_by_client_ = 0;

    std::thread thread_;
};

} // namespace quill::test
