#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quill::test {

namespace {

// Port 0 asks the kernel to pick a free port. Address and port are stored in network byte order.
sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(addr.sin_port);
}

// Strips only spaces and tabs at the front; the result still points into the caller's text.
std::string_view trim_leading(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

} // namespace

// Holds a server context with a self-signed certificate made in memory, so no certificate files
// are needed.
struct LoopbackServer::Tls {
    SSL_CTX* ctx = nullptr;

    Tls() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from 60 seconds ago until 3600 seconds ahead, which leaves room for a small clock
        // difference.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        // This pointer belongs to the certificate, so it is not freed separately.
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        ctx = SSL_CTX_new(TLS_server_method());
        // Signing comes after the key, names and dates are set, because the signature covers them.
        const bool ok = key && X509_sign(cert, key, EVP_sha256()) > 0 && ctx &&
                        SSL_CTX_use_certificate(ctx, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx, key) == 1;
        // The context keeps its own references, so these are released whether or not setup
        // succeeded.
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!ok)
            throw std::runtime_error("cannot make a TLS certificate");
    }
    ~Tls() { SSL_CTX_free(ctx); }
};

LoopbackServer::LoopbackServer(Transport transport) {
    // A proxy configured in the environment must not stand between the client and this server.
    ::setenv("no_proxy", "127.0.0.1", 1);
    if (transport == Transport::UntrustedTls)
        tls_ = std::make_unique<Tls>();
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(0);
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ||
        ::listen(listen_fd_, 8))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    // The kernel chose the port during bind, so it has to be read back.
    port_ = bound_port(listen_fd_);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
    // Started last, because run() uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

// The byte is never read back, so the pipe stays readable and later polls see the stop as well.
// Joining comes before closing, as the thread still uses these descriptors.
LoopbackServer::~LoopbackServer() {
    (void)!::write(wake_write_, "x", 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_read_);
    ::close(wake_write_);
}

std::string LoopbackServer::base_url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// Queued replies are used once each, in order, before the standing one. With A and B queued and C
// standing, four requests get A, B, C, C.
void LoopbackServer::reply_next(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    next_.push_back(std::move(reply));
}

void LoopbackServer::reply_with(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

// Returns a copy, so the caller can inspect it while the server goes on recording.
std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Connections are served one at a time, so this is 0 or 1; clients still waiting to be accepted
// are not counted.
int LoopbackServer::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_connections_;
}

// Counts clients that left while a reply was being sent or held, not those that left before
// completing a request.
int LoopbackServer::closed_by_client() const {
    std::lock_guard lock(mutex_);
    return closed_by_client_;
}

int LoopbackServer::handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

// Returns at once if a client has already left, and false when the limit passes first.
bool LoopbackServer::wait_closed_by_client(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_by_client_ > 0; });
}

// An empty reason or content type is left out together with its separator. Status 404, reason Not
// Found and body no give a first line of HTTP/1.1 404 Not Found and a Content-Length of 2.
std::string LoopbackServer::response(int status, std::string_view reason,
                                     std::string_view content_type, std::string_view body) {
    // Built by appending: `"literal" + std::string(...)` trips GCC 12's -Wrestrict false positive
    // at -O3 (GCC bug 105329).
    std::string out = "HTTP/1.1 ";
    out += std::to_string(status);
    if (!reason.empty())
        out.append(" ").append(reason);
    out += "\r\n";
    if (!content_type.empty())
        out.append("Content-Type: ").append(content_type).append("\r\n");
    out.append("Content-Length: ")
        .append(std::to_string(body.size()))
        .append("\r\nConnection: close\r\n\r\n");
    out += body;
    return out;
}

// The socket is bound but never listens, and nothing reserves the port once it is closed.
int LoopbackServer::unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    const int port = bound_port(fd);
    ::close(fd);
    return port;
}

// Returns the number of bytes appended, 0 when the client closed or the read failed, and -1 when
// the server is stopping.
long LoopbackServer::receive(int conn, std::string& into) {
    pollfd fds[2] = {{conn, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (fds[1].revents)
            return -1;
        char buf[4096];
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        into.append(buf, static_cast<size_t>(n));
        return n;
    }
}

void LoopbackServer::run() {
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            return;
        const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        {
            // The lock is released before serve(), which takes the same mutex itself.
            std::lock_guard lock(mutex_);
            ++connections_;
            ++open_connections_;
        }
        serve(conn);
        ::close(conn);
        {
            // Counted down after the close, so a test that sees 0 knows the socket is gone.
            std::lock_guard lock(mutex_);
            --open_connections_;
        }
        changed_.notify_all();
        g_main_context_wakeup(nullptr);
    }
}

LoopbackServer::Sent LoopbackServer::send_all(int conn, std::string_view data) {
    while (!data.empty()) {
        pollfd fds[2] = {{conn, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Sent::ClientClosed;
        }
        if (fds[1].revents)
            return Sent::Stopping;
        // Never blocks, so a server told to stop is not held by a client that stopped reading.
        const ssize_t n = ::send(conn, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return Sent::ClientClosed;
        // A send may take only part: if 4096 of 10000 bytes go out, the loop continues with 5904.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return Sent::Done;
}

// Watches for the client leaving during a pause. Done means the limit passed; without a limit,
// only a departure, a stop or a poll error ends the wait.
LoopbackServer::Sent LoopbackServer::wait(int conn,
                                          std::optional<std::chrono::milliseconds> limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
    while (true) {
        int timeout = -1;
        if (limit) {
            // Rounded up so the pause is not cut short: 0.4 ms left becomes 1, not 0. Recomputing
            // from a fixed deadline keeps interruptions from lengthening it.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Sent::Done;
            timeout = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{conn, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Sent::ClientClosed;
        if (fds[1].revents)
            return Sent::Stopping;
        if (fds[0].revents == 0)
            continue;
        // The client sends nothing after its request: readable means closed (or reset).
        char buf[4096];
        const ssize_t n = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return Sent::ClientClosed;
    }
}

void LoopbackServer::note_closed_by_client() {
    {
        std::lock_guard lock(mutex_);
        ++closed_by_client_;
    }
    changed_.notify_all();
    g_main_context_wakeup(nullptr);
}

void LoopbackServer::serve(int conn) {
    if (tls_) {
        // Only the handshake matters here: a client that checks certificates never completes it.
        SSL* ssl = SSL_new(tls_->ctx);
        // Freeing the SSL object does not close this descriptor; run() does that.
        SSL_set_fd(ssl, conn);
        if (SSL_accept(ssl) == 1) {
            std::lock_guard lock(mutex_);
            ++handshakes_;
        }
        SSL_free(ssl);
        g_main_context_wakeup(nullptr);
        return;
    }
    std::string data;
    size_t head_end;
    // One read may stop inside the head or run on into the body, so the search repeats over
    // everything received.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (receive(conn, data) <= 0)
            return;

    RecordedRequest request;
    // This view points into data, which may move when more is received, so it must not be used
    // once the body is being read.
    std::string_view head(data.data(), head_end);
    const size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    // For POST /v1/messages HTTP/1.1 the spaces are at 4 and 17, so the target is the 12
    // characters from 5.
    const size_t sp1 = request_line.find(' ');
    const size_t sp2 = request_line.find(' ', sp1 + 1);
    request.method = std::string(request_line.substr(0, sp1));
    request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    size_t content_length = 0;
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    while (!head.empty()) {
        const size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        const size_t colon = line.find(':');
        std::string name(line.substr(0, colon));
        std::string value(colon == std::string_view::npos ? ""
                                                          : trim_leading(line.substr(colon + 1)));
        // Header names are case-insensitive in HTTP. Without this header the length stays 0 and no
        // body is awaited.
        if (g_ascii_strcasecmp(name.c_str(), "content-length") == 0)
            content_length = std::strtoul(value.c_str(), nullptr, 10);
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    const size_t body_start = head_end + 4;
    // The four-byte separator was found in data, so the subtraction cannot go below zero.
    while (data.size() - body_start < content_length)
        if (receive(conn, data) <= 0)
            return;
    request.body = data.substr(body_start, content_length);

    ScriptedReply reply;
    {
        // Recording the request and choosing its reply happen under one lock, so a reply scripted
        // after the request becomes visible applies to a later one.
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        if (next_.empty()) {
            reply = reply_;
        } else {
            reply = std::move(next_.front());
            next_.pop_front();
        }
    }
    g_main_context_wakeup(nullptr);

    Sent sent = send_all(conn, reply.bytes);
    // A pause follows its step's bytes, and the first result other than Done ends the script.
    for (size_t i = 0; i < reply.steps.size() && sent == Sent::Done; ++i) {
        sent = send_all(conn, reply.steps[i].bytes);
        if (sent == Sent::Done && reply.steps[i].pause.count() > 0)
            sent = wait(conn, reply.steps[i].pause);
    }
    // An empty flood is skipped, since sending nothing succeeds at once and would loop forever. A
    // flood takes precedence over a hang.
    if (sent == Sent::Done && !reply.flood.empty()) {
        while (sent == Sent::Done)
            sent = send_all(conn, reply.flood);
    } else if (sent == Sent::Done && reply.hang) {
        sent = wait(conn, std::nullopt);
    }
    // A stop requested by the destructor is not counted as the client leaving.
    if (sent == Sent::ClientClosed)
        note_closed_by_client();
}

} // namespace quill::test
