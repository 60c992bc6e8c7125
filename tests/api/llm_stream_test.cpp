// The streamed provider calls over a loopback server: text as it grows, limits, cut and failed
// streams, and cancellation.
#include "api/http_client.hpp"
#include "api/llm_client.hpp"
#include "state/env_guard.hpp"
#include "state/settings.hpp"
#include "support/loopback_server.hpp"
#include "support/provider_streams.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quill;
using namespace std::chrono_literals;
using api::LlmReply;
using api::ReplyEnd;
using api::StreamLimits;
using state::LlmProvider;
using namespace quill::test;
using namespace quill::test::streams;

namespace {

// Goes out with each call made here, and expect_error searches for it in the error texts, so it
// must be a string that could not turn up there by chance.
constexpr const char* KEY = "sk-test-5ecret-key";
// Small enough that a test of a broken limit ends quickly, large enough for a loaded machine.
constexpr StreamLimits TEST_LIMITS{2s, 2s, 1024 * 1024};
// The idle limit, the second value, is cut to 300 ms for tests that wait for it to expire or must
// outlast it. The first value limits connecting and the third the size.
constexpr StreamLimits SHORT_IDLE{2s, 300ms, 1024 * 1024};

const LlmProvider PROVIDERS[] = {LlmProvider::Claude, LlmProvider::DeepSeek};

// Labels test traces and also starts the expected error messages, as in "Claude reply was cut
// off", so the spelling must match what the client reports.
std::string name_of(LlmProvider provider) {
    return provider == LlmProvider::Claude ? "Claude" : "DeepSeek";
}

// The provider's variable is read when the call is made, so it need only hold until then.
async::Task<Result<LlmReply>> call(LlmProvider provider, std::string base, StreamLimits limits,
                                   api::TextSink on_text) {
    // An address the variable refuses would send the call to the public endpoint instead.
    EXPECT_TRUE(api::usable_base_url(base)) << base;
    // This is a plain function and not a coroutine: call_llm runs while the variable is set, and
    // the guard puts the old value back on return, before the task is awaited.
    EnvGuard redirect(std::string(state::provider_info(provider).base_url_variable), base.c_str());
    return api::call_llm(provider, "sys", "user", KEY, std::move(on_text), limits);
}

// The two ways a reply body can end: with a zero-size chunk, or with the closing of the
// connection. A stream cut short looks different in each, so most stream cases run under both.
enum class Framing { Chunked, Close };

const Framing FRAMINGS[] = {Framing::Chunked, Framing::Close};

std::string name_of(Framing framing) {
    return framing == Framing::Chunked ? "chunked" : "close-delimited";
}

// Writes the status line and headers up to the blank line. The defaults describe a good event
// stream; error cases replace the status, reason and type.
std::string head(Framing framing, int status = 200, std::string_view reason = "OK",
                 std::string_view content_type = "text/event-stream; charset=utf-8") {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out.append("Content-Type: ").append(content_type).append("\r\nCache-Control: no-cache\r\n");
    out += framing == Framing::Chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
    return out + "\r\n";
}

// Wraps the bytes as one chunk with its size in hex: "hello" becomes "5\r\nhello\r\n", and 37
// bytes start with "25\r\n". Close-delimited bytes pass through as they are.
std::string framed(Framing framing, std::string_view bytes) {
    // A chunk of size 0 marks the end of the body, so empty input must add nothing or it would end
    // the stream early.
    if (framing == Framing::Close || bytes.empty())
        return std::string(bytes);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + std::string(bytes) + "\r\n";
}

// Leaving this out of a chunked reply is how a test makes a cut stream. For a close-delimited one
// there is nothing to send, since the closing itself is the end.
std::string body_end(Framing framing) {
    return framing == Framing::Chunked ? "0\r\n\r\n" : "";
}

// The stream sent in pieces of `piece` bytes, each followed by `pause`, then ended properly.
std::vector<ReplyStep> trickle(Framing framing, std::string_view stream, size_t piece,
                               std::chrono::milliseconds pause) {
    std::vector<ReplyStep> steps;
    // substr shortens the last piece: 100 bytes in pieces of 37 go out as 37, 37 and 26. A piece
    // of 0 would loop for ever.
    for (size_t at = 0; at < stream.size(); at += piece)
        steps.push_back({framed(framing, stream.substr(at, piece)), pause});
    steps.push_back({body_end(framing)});
    return steps;
}

// A whole stream, sent at once and ended properly.
ScriptedReply streamed(Framing framing, std::string_view stream) {
    return {head(framing) + framed(framing, stream) + body_end(framing)};
}

std::string recorded_stream(LlmProvider provider) {
    return provider == LlmProvider::Claude ? recorded_claude_stream() : recorded_deepseek_stream();
}

// The outer optional is empty when the call did not finish in time; the Result inside it holds
// either the reply or the error.
struct Call {
    std::optional<Result<LlmReply>> result;
    // What on_text was told, in order.
    std::vector<std::string> texts;
};

Call run(LlmProvider provider, const LoopbackServer& server, StreamLimits limits = TEST_LIMITS) {
    Call out;
    // The callback holds out by reference, so the call is driven here, while out is in scope.
    out.result = async::block_on(call(provider, server.base_url(), limits,
                                      [&](const std::string& text) { out.texts.push_back(text); }));
    return out;
}

// A failed ASSERT leaves just this helper and not the test that called it, so a test goes on to
// its later checks. It does protect the dereferences below it.
void expect_text(const Call& c, const std::string& text, ReplyEnd end = ReplyEnd::Complete) {
    ASSERT_TRUE(c.result.has_value()) << "the call never finished";
    ASSERT_TRUE(c.result->has_value()) << c.result->error().message;
    // The first star opens the optional and the second the Result.
    EXPECT_EQ(**c.result, (LlmReply{text, end}));
}

void expect_error(const Call& c, const std::string& message) {
    ASSERT_TRUE(c.result.has_value()) << "the call never finished";
    ASSERT_FALSE(c.result->has_value()) << (*c.result)->text;
    EXPECT_EQ(c.result->error().message, message);
    // The key must not leak into the message or into the underlying cause, which are checked
    // separately.
    EXPECT_EQ(c.result->error().message.find(KEY), std::string::npos);
    EXPECT_EQ(c.result->error().cause.find(KEY), std::string::npos);
}

// Each report saw more text than the one before and began with it; the last saw all of it.
void expect_growing(const std::vector<std::string>& texts, const std::string& final_text) {
    ASSERT_FALSE(texts.empty());
    // Starts at 1 because each entry is compared with the one before it. Equal sizes fail too, so
    // a report without new text is an error.
    for (size_t i = 1; i < texts.size(); ++i) {
        EXPECT_GT(texts[i].size(), texts[i - 1].size()) << i;
        EXPECT_TRUE(texts[i].starts_with(texts[i - 1])) << i;
    }
    EXPECT_EQ(texts.back(), final_text);
}

// ---- Streams that end well

TEST(LlmStream, TextArrivesAsGrowingPrefixesThenWhole) {
    for (LlmProvider provider : PROVIDERS) {
        for (Framing framing : FRAMINGS) {
            SCOPED_TRACE(name_of(provider) + ", " + name_of(framing));
            LoopbackServer server;
            // The whole stream may arrive in one read, so this test accepts a single report; the
            // trickled one below asks for more.
            server.reply_with(streamed(framing, recorded_stream(provider)));
            const Call c = run(provider, server);
            expect_text(c, RECORDED_TEXT);
            expect_growing(c.texts, RECORDED_TEXT);
        }
    }
}

TEST(LlmStream, TrickledStreamIsReadAsItComes) {
    for (LlmProvider provider : PROVIDERS) {
        for (Framing framing : FRAMINGS) {
            SCOPED_TRACE(name_of(provider) + ", " + name_of(framing));
            LoopbackServer server;
            // 37 bytes at a time: pieces end inside events, lines and UTF-8 characters.
            server.reply_with({.bytes = head(framing),
                               .steps = trickle(framing, recorded_stream(provider), 37, 10ms)});
            const Call c = run(provider, server);
            expect_text(c, RECORDED_TEXT);
            expect_growing(c.texts, RECORDED_TEXT);
            EXPECT_GT(c.texts.size(), 1u) << "the text was not reported as it grew";
        }
    }
}

// The limit has to restart with whatever arrives, keep-alives included, and not run from the start
// of the call or from the last piece of text.
TEST(LlmStream, IdleLimitCountsFromTheLastByte) {
    // Keep-alives every 150 ms for longer than the 300 ms limit, then the text.
    for (LlmProvider provider : PROVIDERS) {
        SCOPED_TRACE(name_of(provider));
        const bool claude = provider == LlmProvider::Claude;
        // This step and the six keep-alives pause 150 ms each, so the text comes after about 1050
        // ms, though no single gap reaches 300 ms.
        std::vector<ReplyStep> steps = {{claude ? claude_head() : DEEPSEEK_ROLE, 150ms}};
        for (int i = 0; i < 6; ++i)
            steps.push_back({claude ? CLAUDE_PING : DEEPSEEK_KEEP_ALIVE, 150ms});
        steps.push_back({claude ? claude_delta("late") + claude_tail()
                                : deepseek_content("late") + deepseek_last() + DEEPSEEK_DONE});
        LoopbackServer server;
        server.reply_with({.bytes = head(Framing::Close), .steps = steps});
        expect_text(run(provider, server, SHORT_IDLE), "late");
    }
}

// A provider may answer with one JSON body in place of an event stream. The client must still read
// the text and tell a reply stopped by the length limit from a complete one.
TEST(LlmStream, WholeJsonReplyStillCarriesItsEnd) {
    struct Case {
        LlmProvider provider;
        std::string body;
        ReplyEnd end;
    };
    // The text is the same in all four cases, so the stop reason alone decides the expected end.
    const Case cases[] = {
        {LlmProvider::Claude, claude_whole("cut", "max_tokens"), ReplyEnd::LengthLimit},
        {LlmProvider::Claude, claude_whole("cut", "end_turn"), ReplyEnd::Complete},
        {LlmProvider::DeepSeek, deepseek_whole("cut", "length"), ReplyEnd::LengthLimit},
        {LlmProvider::DeepSeek, deepseek_whole("cut", "stop"), ReplyEnd::Complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.provider) + " " + c.body);
        LoopbackServer server;
        server.reply_with({LoopbackServer::response(200, "OK", "application/json", c.body)});
        expect_text(run(c.provider, server), "cut", c.end);
    }
}

// ---- Streams that fail

struct FailCase {
    std::string name;
    ScriptedReply reply;
    std::string message;
    // Whether the server holds the connection, so that only the client can close it.
    bool held = false;
};

// Builds the failures for one provider, most of them under both framings. The expected messages
// use the 300 ms idle limit, so the cases have to be run with SHORT_IDLE.
std::vector<FailCase> fail_cases(LlmProvider provider) {
    const bool claude = provider == LlmProvider::Claude;
    const std::string p = name_of(provider);
    // Some text has already arrived before the failure, so these cases show that partial text is
    // not passed off as a reply.
    const std::string start =
        claude ? claude_head() + claude_delta("Hal") : DEEPSEEK_ROLE + deepseek_content("Hal");
    const std::string error_event =
        claude
            ? sse_event(
                  "error",
                  R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
            : sse_event("", R"({"error":{"message":"Server busy","type":"server_error"}})");
    const std::string error_message = claude ? "Claude error overloaded_error: Overloaded"
                                             : "DeepSeek error server_error: Server busy";
    // The first 60 bytes of the closing events stop partway through one, which leaves the parser
    // with an incomplete event when the connection ends.
    const std::string unfinished =
        claude ? start + claude_tail().substr(0, 60) : start + deepseek_last().substr(0, 60);
    const std::string keep_alive = claude ? CLAUDE_PING : DEEPSEEK_KEEP_ALIVE;
    const std::string json_error =
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
    std::vector<FailCase> cases;
    for (Framing f : FRAMINGS) {
        const std::string n = " " + name_of(f);
        // The server stays connected after the error event, so the client must act on the event
        // itself. If it waited for the end of the stream, it would report silence instead.
        cases.push_back(
            {"ErrorEventThenHeld" + n,
             {.bytes = head(f) + framed(f, start) + framed(f, error_event), .hang = true},
             error_message,
             true});
        // The DeepSeek stream even gives its finish reason here, but without the final done marker
        // it still counts as cut off.
        cases.push_back({"CutBeforeTheEndMarker" + n,
                         {head(f) + framed(f, start) +
                          framed(f, claude ? claude_tail().substr(0, 80) : deepseek_last())},
                         p + " reply was cut off"});
        cases.push_back(
            {"CutInsideAnEvent" + n, {head(f) + framed(f, unfinished)}, p + " reply was cut off"});
        // Keep-alives put the limit off but do not switch it off: once they stop, 300 ms of
        // silence ends the call.
        cases.push_back({"KeepAlivesThenSilence" + n,
                         {.bytes = head(f) + framed(f, start),
                          .hang = true,
                          .steps = {{framed(f, keep_alive), 100ms}, {framed(f, keep_alive)}}},
                         api::silence_message(300ms),
                         true});
        // The reason text sent by the server is not used. The client names the status from its
        // number, and 529 has no standard name, hence the placeholder before the body.
        cases.push_back({"ErrorStatusBeforeTheStream" + n,
                         {head(f, 529, "Site Overloaded", "application/json") +
                          framed(f, json_error) + body_end(f)},
                         p + " error 529 <unknown status code>: " + json_error});
        // The status decides before the content type does: the body is quoted as an error and not
        // parsed as events. The name also comes from the number, so "Unavailable" turns into
        // "Service Unavailable".
        cases.push_back({"ErrorStatusWithAnEventStreamType" + n,
                         {head(f, 503, "Unavailable") + framed(f, "busy, try later") + body_end(f)},
                         p + " error 503 Service Unavailable: busy, try later"});
    }
    // The idle limit also covers the wait for the first byte, when the connection is made but no
    // header has come.
    cases.push_back(
        {"SilentBeforeTheHead", {.bytes = "", .hang = true}, api::silence_message(300ms), true});
    cases.push_back({"HeadThenSilence",
                     {.bytes = head(Framing::Chunked), .hang = true},
                     api::silence_message(300ms),
                     true});
    // An empty reply closes the connection at once. With no header received this is a failed
    // request, not a reply that was cut off.
    cases.push_back({"ClosedBeforeTheHead", {""}, p + " request failed"});
    return cases;
}

TEST(LlmStream, FailedStreamsGiveTheirMessageAndCloseTheConnection) {
    for (LlmProvider provider : PROVIDERS) {
        for (const auto& c : fail_cases(provider)) {
            SCOPED_TRACE(name_of(provider) + " " + c.name);
            LoopbackServer server;
            server.reply_with(c.reply);
            expect_error(run(provider, server, SHORT_IDLE), c.message);
            // When the server closes by itself, the client's closing proves nothing, so this is
            // checked just for the held cases.
            if (c.held) {
                EXPECT_TRUE(server.wait_closed_by_client(2s));
            }
            // The server may notice the end slightly later than the client returns, so the count
            // is polled for up to 2 s.
            EXPECT_TRUE(async::run_until([&] { return server.open_connections() == 0; }, 2s));
        }
    }
}

// A listener whose backlog is full never answers a new connection: the connect limit ends the
// wait, as for a host that does not answer.
TEST(LlmStream, ConnectionNotMadeInTimeIsARequestFailure) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // Fill the accept queue; later handshakes get no answer.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    const StreamLimits limits{300ms, 10s, 1024 * 1024};
    for (LlmProvider provider : {LlmProvider::Claude, LlmProvider::DeepSeek}) {
        SCOPED_TRACE(state::provider_name(provider));
        const auto result = async::block_on(call(provider, base, limits, {}), 5s);
        ASSERT_TRUE(result.has_value()) << "the call never finished";
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error().message,
                  std::string(state::provider_name(provider)) +
                      " request failed: no connection to 127.0.0.1 within 300 ms");
        EXPECT_NE(result->error().cause.find("imeout"), std::string::npos) << result->error().cause;
    }
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

// A listener that takes the TCP connection (into its backlog) and never says a word: over TLS the
// handshake is part of the connection, so the connect limit ends it and is named; over plain HTTP
// the connection is made and the silence limit speaks instead.
TEST(LlmStream, ASilentListenerNamesTheLimitThatEndedTheWait) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    const StreamLimits limits{300ms, 400ms, 1024 * 1024};
    const struct {
        std::string base;
        std::string after_name;
    } cases[] = {
        {"https://127.0.0.1:" + port, " request failed: no connection to 127.0.0.1 within 300 ms"},
        {"http://127.0.0.1:" + port, ""},
    };
    for (LlmProvider provider : PROVIDERS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(name_of(provider) + " " + c.base);
            const auto result = async::block_on(call(provider, c.base, limits, {}), 5s);
            ASSERT_TRUE(result.has_value()) << "the call never finished";
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().message, c.after_name.empty()
                                                   ? api::silence_message(limits.idle)
                                                   : name_of(provider) + c.after_name);
        }
    }
    ::close(listener);
}

// The words beside the fixed message, for each failure a user can act on; none for the rest.
TEST(LlmStream, TransportReasons) {
    const struct {
        CURLcode code;
        int os_errno;
        std::string expected;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, "no connection to api.anthropic.com within 15 s"},
        {CURLE_COULDNT_RESOLVE_HOST, 0, "cannot resolve host api.anthropic.com"},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "connection refused by api.anthropic.com"},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "cannot connect to api.anthropic.com"},
        {CURLE_SSL_CONNECT_ERROR, 0, ""},
        {CURLE_PEER_FAILED_VERIFICATION, 0, ""},
        {CURLE_GOT_NOTHING, 0, ""},
        {CURLE_RECV_ERROR, ECONNRESET, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.code));
        EXPECT_EQ(api::transport_reason(c.code, c.os_errno, "api.anthropic.com",
                                        api::REPLY_LIMITS.connect),
                  c.expected);
    }
}

TEST(LlmStream, TheSilenceMessageNamesTheAppsLimit) {
    // Whole seconds are written as seconds and shorter limits as milliseconds, so 300 ms is not
    // rounded down to 0 s.
    EXPECT_EQ(api::silence_message(api::REPLY_LIMITS.idle), "No reply from the provider for 60 s.");
    EXPECT_EQ(api::silence_message(300ms), "No reply from the provider for 300 ms.");
}

TEST(LlmStream, FloodIsRefusedWithoutHoldingIt) {
    // Small enough to pass quickly: with 500 characters of filler in each event, the text alone
    // goes beyond 65536 bytes at the 132nd event.
    constexpr size_t LIMIT = 64 * 1024;
    constexpr StreamLimits SMALL{2s, 2s, LIMIT};
    const std::string filler(500, 'x');
    for (LlmProvider provider : PROVIDERS) {
        const bool claude = provider == LlmProvider::Claude;
        // Three ways to grow without end: text, keep-alives that add no text, and the body of an
        // error reply. The second shows that received bytes have to count, not just the text
        // gathered from them.
        const struct {
            std::string name;
            ScriptedReply reply;
        } floods[] = {
            {"text",
             {.bytes = head(Framing::Chunked) +
                       framed(Framing::Chunked, claude ? claude_head() : DEEPSEEK_ROLE),
              .flood = framed(Framing::Chunked,
                              claude ? claude_delta(filler) : deepseek_content(filler))}},
            {"keep-alives",
             {.bytes = head(Framing::Close), .flood = claude ? CLAUDE_PING : DEEPSEEK_KEEP_ALIVE}},
            {"error body",
             {.bytes = head(Framing::Close, 500, "Internal Server Error", "text/plain"),
              .flood = filler}},
        };
        for (const auto& f : floods) {
            SCOPED_TRACE(name_of(provider) + " " + f.name);
            LoopbackServer server;
            server.reply_with(f.reply);
            const Call c = run(provider, server, SMALL);
            expect_error(c, std::string(api::TOO_LARGE_MESSAGE));
            // Text reported before the refusal must not have gone past the limit either.
            for (const auto& text : c.texts)
                EXPECT_LE(text.size(), LIMIT);
            EXPECT_TRUE(server.wait_closed_by_client(2s));
        }
    }
}

// ---- Cancellation

TEST(LlmStream, CancellingMidStreamClosesTheConnectionAndLeavesNothingBehind) {
    for (LlmProvider provider : PROVIDERS) {
        const bool claude = provider == LlmProvider::Claude;
        const std::string start =
            claude ? claude_head() + claude_delta("Hal") : DEEPSEEK_ROLE + deepseek_content("Hal");
        const std::string more = claude ? claude_delta("lo") : deepseek_content("lo");
        // One server goes quiet after the first text and the other keeps sending for about 5 s, so
        // the call is cancelled once while waiting and once while data is still coming.
        const struct {
            std::string name;
            ScriptedReply reply;
        } cases[] = {
            {"stalled",
             {.bytes = head(Framing::Chunked) + framed(Framing::Chunked, start), .hang = true}},
            {"trickling",
             {.bytes = head(Framing::Close) + start,
              .steps = std::vector<ReplyStep>(50, ReplyStep{more, 100ms})}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(name_of(provider) + " " + c.name);
            LoopbackServer server;
            server.reply_with(c.reply);
            // Both are declared before the task that refers to them, so they outlive it.
            int reports = 0;
            bool resumed = false;
            // Everything is passed as a parameter because a coroutine keeps its parameters in its
            // own frame, while captures would stay in the lambda object.
            auto body = [](LlmProvider p, std::string base, int& count,
                           bool& flag) -> async::Task<void> {
                auto r =
                    co_await call(p, base, SHORT_IDLE, [&count](const std::string&) { ++count; });
                // Reached just when the awaited call returns, so it shows whether the cancelled
                // coroutine was resumed after all.
                flag = true;
            };
            auto running = async::start(body(provider, server.base_url(), reports, resumed));
            // Waiting for the first report makes sure the cancel lands in the middle of the stream
            // and not before the connection is made.
            ASSERT_TRUE(async::run_until([&] { return reports > 0; }, 5s));
            ASSERT_FALSE(running.done());

            running.cancel();
            EXPECT_TRUE(server.wait_closed_by_client(2s));
            // Taken after the connection has closed; a higher count later would mean that the
            // callback still ran after the cancel.
            const int reported = reports;
            // Past the idle limit: a timer or a socket watch left behind would now be due.
            std::this_thread::sleep_for(SHORT_IDLE.idle + 200ms);
            // Sleeping does not run the main loop, so a leftover source that came due in the
            // meantime would still be waiting here.
            EXPECT_FALSE(g_main_context_pending(nullptr));
            // The condition is never true, so this just runs the loop for 100 ms and gives any
            // late callback the chance to change the counters checked next.
            async::run_until([] { return false; }, 100ms);
            EXPECT_FALSE(resumed);
            EXPECT_EQ(reports, reported);
            EXPECT_EQ(server.open_connections(), 0);
        }
    }
}

} // namespace
