#include "api/http_client.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <glib.h>
#include <iconv.h>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

namespace quill::api {

namespace {

// U+FFFD encoded as UTF-8, so it can be appended directly to converted output.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Independent of the locale, unlike tolower; bytes outside A-Z, including those of multi-byte
// characters, pass through unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names and charset labels compare without regard to case. The size test must come first:
// std::equal is given no end for b and would read past it if b were shorter.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// CR and LF count as white space too, because curl passes header lines with their line ending; the
// blank line "\r\n" that closes a head therefore trims to empty. The result is a view into the
// argument and must not outlive it.
std::string_view trim_ows(std::string_view s) {
    auto is_ows = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_ows(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back()))
        s.remove_suffix(1);
    return s;
}

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string charset_of(std::string_view content_type) {
    size_t semi = content_type.find(';');
    // Everything before the first ';' is the media type and is skipped. For `text/plain;
    // format=flowed; Charset="utf-8"` the first round sees format=flowed and moves on, the second
    // returns utf-8. The first charset parameter wins.
    while (semi != std::string_view::npos) {
        content_type.remove_prefix(semi + 1);
        semi = content_type.find(';');
        // On the last parameter semi is npos: substr then takes the whole rest, and the loop test
        // ends the search after this round.
        std::string_view param = trim_ows(content_type.substr(0, semi));
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos || !iequals(trim_ows(param.substr(0, eq)), "charset"))
            continue;
        std::string_view value = trim_ows(param.substr(eq + 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

// An empty label means that no charset was named, which counts as UTF-8; such bodies skip iconv
// and go straight to utf8_lossy.
bool is_utf8_label(std::string_view label) {
    return label.empty() || iequals(label, "utf-8") || iequals(label, "utf8");
}

// Converts with iconv, replacing what cannot be decoded byte by byte. None when iconv does not know
// the charset.
std::optional<std::string> convert_lossy(std::string_view in, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    std::string chunk(4096, '\0');
    // iconv's interface takes a non-const input pointer; it never writes through it.
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    // iconv advances src and lowers src_left itself. When it stops because the chunk is full
    // (E2BIG), the converted part has been appended below and the next round continues with an
    // empty chunk.
    while (src_left > 0) {
        char* dst = chunk.data();
        size_t dst_left = chunk.size();
        const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(chunk.data(), chunk.size() - dst_left);
        // EILSEQ is an invalid sequence, EINVAL one cut off by the end of the input. In both cases
        // src stays at the offending byte, so skipping that byte is what keeps the loop moving.
        // With US-ASCII, the bytes 'a' 0xE9 'b' become 'a', U+FFFD, 'b'.
        if (rc == static_cast<size_t>(-1) && (errno == EILSEQ || errno == EINVAL)) {
            out += REPLACEMENT_CHARACTER;
            ++src;
            --src_left;
        }
    }
    // Flush any shift state.
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(chunk.data(), chunk.size() - dst_left);
    iconv_close(cd);
    return out;
}

struct ReasonPhrase {
    long status;
    std::string_view text;
};

constexpr ReasonPhrase REASON_PHRASES[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The static local makes the global initialisation run once per process, even if two threads get
// here together.
void ensure_curl_initialised() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

// Whether the text can be a header value: no control characters other than horizontal tab.
bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast lets non-ASCII text through.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

// Status code of a status line such as "HTTP/1.1 200 OK" or "HTTP/2 200".
long status_of(std::string_view line) {
    const size_t space = line.find(' ');
    // Three characters must follow the space: "HTTP/2 200" has its space at index 6 and needs at
    // least 10 characters, which it has. A malformed line yields 0, which on_header never takes
    // for a final status.
    if (space == std::string_view::npos || line.size() < space + 4)
        return 0;
    long code = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

} // namespace

// A linear search by status; the returned view points into the static table, so it stays valid for
// the life of the program.
std::string_view reason_phrase(long status) {
    const auto found = std::ranges::find(REASON_PHRASES, status, &ReasonPhrase::status);
    return found == std::end(REASON_PHRASES) ? std::string_view() : found->text;
}

std::string decode_body(std::string_view body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    // A label with a NUL would name another charset to iconv than the one it reads as.
    if (!is_utf8_label(charset) && charset.find('\0') == std::string::npos) {
        // iconv lets through what its charset allows and UTF-8 does not (code points past
        // U+10FFFF, surrogates): what comes out is checked like any other text.
        if (auto converted = convert_lossy(body, charset))
            return utf8_lossy(*converted);
    }
    return utf8_lossy(body);
}

namespace {

// "15 s", or "300 ms" for a limit that is not whole seconds.
std::string duration_text(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// The host a URL names, as written there; the whole URL when it has none.
std::string host_of(const std::string& url) {
    std::string host = url;
    if (CURLU* parsed = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr)
            host = part;
        curl_free(part);
        curl_url_cleanup(parsed);
    }
    return host;
}

} // namespace

std::string silence_message(std::chrono::milliseconds idle) {
    return "No reply from the provider for " + duration_text(idle) + ".";
}

std::string transport_reason(int curl_code, int os_errno, std::string_view host,
                             std::chrono::milliseconds connect) {
    const std::string name(host);
    switch (static_cast<CURLcode>(curl_code)) {
    // No whole-transfer limit is set, so a time-out is the connect limit's.
    case CURLE_OPERATION_TIMEDOUT:
        return "no connection to " + name + " within " + duration_text(connect);
    case CURLE_COULDNT_RESOLVE_HOST:
        return "cannot resolve host " + name;
    case CURLE_COULDNT_CONNECT:
        return os_errno == ECONNREFUSED ? "connection refused by " + name
                                        : "cannot connect to " + name;
    default:
        return {};
    }
}

// The state curl's callbacks work on; it never moves, since curl and GLib hold its address.
struct HttpStream::Transfer {
    // Owned here because curl reads the body from this buffer during the transfer; it must not
    // change or move while easy exists.
    HttpRequest request;
    StreamLimits limits;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    // Carries curl's descriptors, and its ready time serves as curl's single timer.
    GSource* source = nullptr;
    // Fires when no byte arrived for `limits.idle`.
    GSource* idle_timer = nullptr;
    // The GLib tag of each descriptor added to source; the tag is needed to query, modify or
    // remove the watch.
    std::map<curl_socket_t, gpointer> watched;
    char error_text[CURL_ERROR_SIZE] = {};

    bool begun = false;
    HttpHead head;
    bool head_done = false;
    std::size_t received = 0;
    bool too_large = false;
    // Body bytes not read yet.
    std::string pending;
    bool ended = false;
    std::optional<Error> failure;
    // Set with a transport failure the user can act on.
    std::string failure_reason;

    // One waiter at a time; notify empties it when it queues the resumption, so a handle is not
    // posted twice.
    std::coroutine_handle<> awaiting;
    // What the awaiting code waits for: the head, or body bytes.
    bool wants_head = true;
    async::Resumer resumer;

    Transfer(HttpRequest r, StreamLimits l) : request(std::move(r)), limits(l) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { teardown(); }

    // Once settled, the curl and GLib objects are gone and no further bytes will come.
    bool settled() const { return failure || ended; }
    // Settling releases either kind of waiter, since what it waits for may never arrive.
    bool can_resume() const { return settled() || (wants_head ? head_done : !pending.empty()); }
    // The waiter is stored before begin runs, because begin can fail on the spot and its fail call
    // must find somebody to notify. The notify at the end covers anything that was already there;
    // it does nothing if the handle has been queued.
    void wait(std::coroutine_handle<> h, bool for_head) {
        awaiting = h;
        wants_head = for_head;
        if (!begun) {
            begun = true;
            begin();
        }
        notify();
    }
    // Queues the awaiting code's resumption once it has something to take.
    void notify() {
        if (awaiting && can_resume() && !resumer.pending())
            resumer.post(std::exchange(awaiting, {}));
    }

    void begin();
    void on_ready();
    void on_silence();
    void finish(CURLcode code);
    // Keeps the first failure, releases the connection, then wakes the waiter. Body bytes still in
    // pending are left for the next read.
    void fail(Error error) {
        if (!failure)
            failure.emplace(std::move(error));
        teardown();
        notify();
    }
    // Leaves the message empty and fills only the cause, so that callers can supply their own
    // message.
    void fail_transport(std::string cause) { fail(Error{{}, std::move(cause)}); }
    void byte_arrived(std::size_t count);
    void teardown() noexcept;

    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*);
    static int on_timer(CURLM*, long timeout_ms, void* self);
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
};

namespace {

// The GSource must stay the first member: GLib allocates the whole struct but deals in GSource
// pointers, and the casts rely on both sharing one address. The transfer is not owned; teardown
// destroys the source before the Transfer goes away.
struct TransferSource {
    GSource base;
    HttpStream::Transfer* transfer;
};

HttpStream::Transfer* transfer_of(GSource* source) {
    return reinterpret_cast<TransferSource*>(source)->transfer;
}

// on_ready may end the transfer and destroy this very source. GLib holds its own reference during
// dispatch, and returning G_SOURCE_CONTINUE does not bring a destroyed source back.
gboolean dispatch_curl_source(GSource* source, GSourceFunc, gpointer) {
    transfer_of(source)->on_ready();
    return G_SOURCE_CONTINUE;
}

gboolean dispatch_idle_timer(GSource* source, GSourceFunc, gpointer) {
    transfer_of(source)->on_silence();
    return G_SOURCE_CONTINUE;
}

// No prepare/check: GLib polls the added descriptors and honours the ready time itself.
GSourceFuncs CURL_SOURCE_FUNCS = {nullptr, nullptr, dispatch_curl_source,
                                  nullptr, nullptr, nullptr};
GSourceFuncs IDLE_TIMER_FUNCS = {nullptr, nullptr, dispatch_idle_timer, nullptr, nullptr, nullptr};

// Attaching to a null context means the default main context. The caller keeps the creation
// reference, which teardown drops after destroying the source.
GSource* attach_source(GSourceFuncs* funcs, HttpStream::Transfer* transfer) {
    GSource* source = g_source_new(funcs, sizeof(TransferSource));
    reinterpret_cast<TransferSource*>(source)->transfer = transfer;
    g_source_attach(source, nullptr);
    return source;
}

// GLib's monotonic clock and ready times count microseconds: 60000 ms becomes 60000000.
gint64 micros(std::chrono::milliseconds ms) {
    return static_cast<gint64>(ms.count()) * 1000;
}

} // namespace

void HttpStream::Transfer::begin() {
    // A line break inside a value would start another header in the request. Checking before
    // anything is created means nothing has been sent when this fails.
    for (const auto& h : request.headers) {
        if (!is_valid_header_value(h.value))
            return fail_transport("header value cannot be sent");
    }
    ensure_curl_initialised();
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy)
        return fail_transport("cannot create the HTTP client");

    for (const auto& h : request.headers) {
        // "name;" is curl's spelling of a header sent with an empty value.
        const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        header_list = curl_slist_append(header_list, line.c_str());
    }
    // Never wait for a 100 Continue: the body goes with the head.
    header_list = curl_slist_append(header_list, "Expect:");
    if (!header_list)
        return fail_transport("cannot create the HTTP client");

    // Both sources must exist before the handle is added: curl sets its first timeout during
    // curl_multi_add_handle, and on_timer drops it when source is null, so the transfer would
    // never get going.
    source = attach_source(&CURL_SOURCE_FUNCS, this);
    idle_timer = attach_source(&IDLE_TIMER_FUNCS, this);
    // The idle clock starts here, so name lookup and connecting count against it until the first
    // byte of the reply.
    g_source_set_ready_time(idle_timer, g_get_monotonic_time() + micros(limits.idle));

    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // curl keeps only the pointer and does not copy the body; the explicit size below lets the
    // body contain NUL bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // The list is not copied either, so teardown frees it only after the easy handle.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // Under REPLY_LIMITS this 15 s limit comes before the 60 s idle one, so a connection that is
    // never made ends as curl's own timeout error through finish, not with the silence message.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // Through a proxy, the headers (the key among them) go only inside the tunnel, and the proxy's
    // own CONNECT reply is not taken for the server's response head.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Keeps libcurl from using signals, whose handlers are shared by the whole process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Plain http only ever goes to a loopback address; a proxy there would read the key in clear.
    if (request.url.starts_with("http://"))
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // Cancelling during name resolution must not wait for the resolver thread on the main loop;
    // the detached thread frees its own state when the lookup ends.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    // Arms the timer through on_timer; the transfer proceeds from the main loop.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        fail_transport("cannot start the HTTP request");
}

void HttpStream::Transfer::on_ready() {
    // Collect first: curl may add or drop descriptors while it works.
    std::vector<std::pair<curl_socket_t, int>> ready;
    for (const auto& [fd, tag] : watched) {
        const GIOCondition events = g_source_query_unix_fd(source, tag);
        int mask = 0;
        // A hang-up counts as readable as well as an error, so curl still reads what the peer sent
        // before closing.
        if (events & (G_IO_IN | G_IO_HUP))
            mask |= CURL_CSELECT_IN;
        if (events & G_IO_OUT)
            mask |= CURL_CSELECT_OUT;
        if (events & (G_IO_ERR | G_IO_HUP | G_IO_NVAL))
            mask |= CURL_CSELECT_ERR;
        if (mask != 0)
            ready.emplace_back(fd, mask);
    }
    const gint64 due = g_source_get_ready_time(source);
    const bool timer_due = due >= 0 && g_get_monotonic_time() >= due;
    // Disarm before calling curl: a ready time left in the past would dispatch the source over and
    // over, and clearing it afterwards would wipe out a new timeout that curl sets through
    // on_timer during the calls below.
    if (timer_due)
        g_source_set_ready_time(source, -1);

    int running = 0;
    for (const auto& [fd, mask] : ready)
        curl_multi_socket_action(multi, fd, mask, &running);
    // CURL_SOCKET_TIMEOUT tells curl that its timer expired; this call is also what starts the
    // transfer after begin.
    if (timer_due)
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);

    int left = 0;
    // curl reports the end of a transfer only through this message queue, so it is checked after
    // each round of socket actions.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            // finish frees the multi handle and with it the message, so the result is passed by
            // value and the loop must not go round again.
            finish(msg->data.result);
            return;
        }
    }
}

void HttpStream::Transfer::on_silence() {
    fail(Error{silence_message(limits.idle)});
}

void HttpStream::Transfer::finish(CURLcode code) {
    if (too_large)
        return fail(Error{std::string(TOO_LARGE_MESSAGE)});
    if (code != CURLE_OK || !head_done) {
        std::string cause = curl_easy_strerror(code);
        if (error_text[0] != '\0')
            cause += std::string(": ") + error_text;
        long os_errno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
        failure_reason = transport_reason(code, static_cast<int>(os_errno), host_of(request.url),
                                          limits.connect);
        return fail_transport(std::move(cause));
    }
    ended = true;
    // Drop the connection now rather than when the awaiting code gets round to it.
    teardown();
    notify();
}

// Exactly max_bytes is still accepted; one byte more sets too_large. Otherwise each delivery
// restarts the idle period, so a long reply may take any time as long as its gaps stay under the
// limit.
void HttpStream::Transfer::byte_arrived(std::size_t count) {
    received += count;
    if (received > limits.max_bytes)
        too_large = true;
    else if (idle_timer)
        g_source_set_ready_time(idle_timer, g_get_monotonic_time() + micros(limits.idle));
}

// The order matters. The easy handle leaves the multi before either is freed, and the GLib sources
// go last because curl may call on_socket and on_timer while it closes the connection. Each
// pointer is nulled, so a second call, such as the destructor's after finish, does nothing.
void HttpStream::Transfer::teardown() noexcept {
    if (multi && easy)
        curl_multi_remove_handle(multi, easy);
    if (multi)
        curl_multi_cleanup(std::exchange(multi, nullptr));
    if (easy)
        curl_easy_cleanup(std::exchange(easy, nullptr));
    if (header_list)
        curl_slist_free_all(std::exchange(header_list, nullptr));
    watched.clear();
    for (GSource** slot : {&source, &idle_timer}) {
        if (GSource* s = std::exchange(*slot, nullptr)) {
            g_source_destroy(s);
            g_source_unref(s);
        }
    }
}

// Mirrors curl's wishes onto the GLib source: a descriptor seen for the first time is added, a
// known one has its events changed, and CURL_POLL_REMOVE drops it.
int HttpStream::Transfer::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->source)
        return 0;
    const auto it = t->watched.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it != t->watched.end()) {
            g_source_remove_unix_fd(t->source, it->second);
            t->watched.erase(it);
        }
        return 0;
    }
    // Errors and hang-ups are requested whatever curl asks for, and on_ready translates them into
    // curl's flags.
    int events = G_IO_ERR | G_IO_HUP;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        events |= G_IO_IN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        events |= G_IO_OUT;
    if (it != t->watched.end())
        g_source_modify_unix_fd(t->source, it->second, static_cast<GIOCondition>(events));
    else
        t->watched.emplace(fd,
                           g_source_add_unix_fd(t->source, fd, static_cast<GIOCondition>(events)));
    return 0;
}

// A negative timeout means that curl wants no timer, which matches GLib's -1. Otherwise
// milliseconds become an absolute time in microseconds: 250 sets now + 250000, and 0 makes the
// source ready at once.
int HttpStream::Transfer::on_timer(CURLM*, long timeout_ms, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->source)
        return 0;
    // curl must not be re-entered from here; the source's dispatch acts on the timeout.
    g_source_set_ready_time(t->source,
                            timeout_ms < 0 ? -1 : g_get_monotonic_time() + timeout_ms * 1000);
    return 0;
}

// curl callbacks only record and queue a resumption: the awaiting code runs later, from the main
// loop, so nothing can cancel the transfer from inside curl.
size_t HttpStream::Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    t->byte_arrived(line.size());
    // Any return value other than the line's length makes curl end the transfer.
    if (t->too_large)
        return 0;
    if (line.starts_with("HTTP/")) {
        // A new head: an interim 1xx one is followed by the final one.
        t->head.status = status_of(line);
        t->head.content_type.clear();
        t->head_done = false;
    } else if (trim_ows(line).empty()) {
        // After "HTTP/1.1 103 Early Hints" the blank line changes nothing and the waiter keeps
        // waiting; after "HTTP/1.1 200 OK" it completes the head. An unreadable status is 0 and
        // does not complete it either.
        if (t->head.status >= 200) {
            t->head_done = true;
            t->notify();
        }
    } else if (!t->head_done) {
        // Reached only inside a head: trailers sent after the body arrive through this callback
        // too, and must not alter a content type already handed out.
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && iequals(line.substr(0, colon), "content-type"))
            t->head.content_type = std::string(trim_ows(line.substr(colon + 1)));
    }
    return size * count;
}

// Chunks pile up in pending until the next read takes them all as one text. The size limit bounds
// this buffer, and the chunk that crosses the limit is dropped whole.
size_t HttpStream::Transfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->byte_arrived(size * count);
    // Returning short makes curl end the transfer with a write error; finish reports the size.
    if (t->too_large)
        return 0;
    t->pending.append(data, size * count);
    t->notify();
    return size * count;
}

HttpStream::HttpStream(HttpRequest request, StreamLimits limits)
    : transfer_(std::make_unique<Transfer>(std::move(request), limits)) {}

// Defined here, where Transfer is complete, as unique_ptr needs the full type to delete it.
HttpStream::~HttpStream() = default;

std::string_view HttpStream::failure_reason() const noexcept {
    return transfer_->failure_reason;
}

// False before the transfer has begun, so that await_suspend gets to start it.
bool HttpStream::HeadAwaiter::await_ready() const noexcept {
    return transfer.begun && (transfer.head_done || transfer.settled());
}

void HttpStream::HeadAwaiter::await_suspend(std::coroutine_handle<> awaiting) noexcept {
    transfer.wait(awaiting, true);
}

Result<HttpHead> HttpStream::HeadAwaiter::await_resume() {
    // A head that arrived is returned even if the transfer has failed since; that failure then
    // comes out of a read. Without a head, the waiter was resumed because the stream settled, and
    // then failure is set.
    if (transfer.head_done)
        return transfer.head;
    return unexpected(*transfer.failure);
}

bool HttpStream::ReadAwaiter::await_ready() const noexcept {
    return !transfer.pending.empty() || transfer.settled();
}

void HttpStream::ReadAwaiter::await_suspend(std::coroutine_handle<> awaiting) noexcept {
    transfer.wait(awaiting, false);
}

Result<std::string> HttpStream::ReadAwaiter::await_resume() {
    // What arrived before a failure is still handed over; the failure comes with the next read.
    if (!transfer.pending.empty())
        return std::exchange(transfer.pending, {});
    if (transfer.failure)
        return unexpected(*transfer.failure);
    // Nothing is pending and nothing failed, so the body ended normally; further reads return the
    // same empty text at once.
    return std::string();
}

} // namespace quill::api
