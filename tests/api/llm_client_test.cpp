#include "api/http_client.hpp"
#include "api/llm_client.hpp"
#include "state/env_guard.hpp"
#include "state/settings.hpp"
#include "support/loopback_server.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace quill;
using namespace std::chrono_literals;
using quill::state::LlmProvider;
using quill::test::EnvGuard;
using quill::test::LoopbackServer;
using quill::test::ScriptedReply;

namespace {

constexpr const char* KEY = "sk-test-5ecret-key";

// The call redirected to `base`; the provider's variable is read when the call is made, so it
// need only hold until then.
async::Task<Result<api::LlmReply>> call(LlmProvider provider, const std::string& base,
                                        const std::string& system, const std::string& user,
                                        const std::string& key) {
    // An address the variable refuses would send the call to the public endpoint instead.
    EXPECT_TRUE(api::usable_base_url(base)) << base;
    EnvGuard redirect(std::string(state::provider_info(provider).base_url_variable), base.c_str());
    return api::call_llm(provider, system, user, key);
}

std::string name_of(LlmProvider provider) {
    return provider == LlmProvider::Claude ? "Claude" : "DeepSeek";
}

// Replaces "{P}" with the provider's name.
std::string for_provider(std::string text, LlmProvider provider) {
    if (auto at = text.find("{P}"); at != std::string::npos)
        text.replace(at, 3, name_of(provider));
    return text;
}

std::string http(int status, std::string_view reason, std::string_view body,
                 std::string_view content_type = "application/json") {
    return LoopbackServer::response(status, reason, content_type, body);
}

// The raw reply for each provider.
struct Replies {
    std::string claude;
    std::string deepseek;
    const std::string& of(LlmProvider p) const {
        return p == LlmProvider::Claude ? claude : deepseek;
    }
};

Replies both(std::string raw) {
    return {raw, raw};
}

// A success reply whose text is the JSON value `value` at each provider's path.
Replies with_text(std::string_view value, int status = 200, std::string_view reason = "OK") {
    const std::string v(value);
    return {http(status, reason,
                 R"({"id":"msg_1","type":"message","content":[{"type":"text","text":)" + v +
                     R"(}],"stop_reason":"end_turn"})"),
            http(status, reason,
                 R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":)" +
                     v + R"(},"finish_reason":"stop"}]})")};
}

struct WireCase {
    std::string name;
    Replies replies;
    bool ok;
    // The text on success; otherwise the message, with {P} for the provider's name.
    std::string expected;
};

std::vector<WireCase> wire_cases() {
    return {
        {"TextReturnedUnchanged", with_text(R"("  Héllo\nworld \u2713 ")"), true,
         "  Héllo\nworld \xE2\x9C\x93 "},
        {"InterimResponseSkipped",
         {"HTTP/1.1 100 Continue\r\n\r\n" + with_text(R"("after")").claude,
          "HTTP/1.1 100 Continue\r\n\r\n" + with_text(R"("after")").deepseek},
         true,
         "after"},
        {"Status201IsSuccess", with_text(R"("made")", 201, "Created"), true, "made"},
        {"EmptyStringIsAResult", with_text(R"("")"), true, ""},
        {"Unauthorized", both(http(401, "Unauthorized", "X", "text/plain")), false,
         "{P} error 401 Unauthorized: X"},
        {"TooManyRequestsWholeBody",
         both(http(429, "Too Many Requests", "{\"error\": {\"message\": \"slow down\"}}\n")), false,
         "{P} error 429 Too Many Requests: {\"error\": {\"message\": \"slow down\"}}\n"},
        {"ReasonFromTableNotFromServer", both(http(404, "Nope", "gone")), false,
         "{P} error 404 Not Found: gone"},
        {"UnknownStatusCode", both(http(599, "Whatever", "odd")), false,
         "{P} error 599 <unknown status code>: odd"},
        {"RedirectNotFollowed",
         both("HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/elsewhere\r\n"
              "Content-Length: 5\r\n\r\nmoved"),
         false, "{P} error 301 Moved Permanently: moved"},
        {"ErrorBodyLatin1",
         both(http(400, "Bad Request", "caf\xE9 \xA0!", "text/plain; charset=ISO-8859-1")), false,
         "{P} error 400 Bad Request: caf\xC3\xA9 \xC2\xA0!"},
        {"ErrorBodyQuotedLatin1Label",
         both(http(400, "Bad Request", "\xE9t\xE9", "text/plain;charset=\"latin1\"")), false,
         "{P} error 400 Bad Request: \xC3\xA9t\xC3\xA9"},
        {"ErrorBodyMalformedUtf8Replaced",
         both(http(400, "Bad Request",
                   "a\xFF"
                   "b\xE2\x9C"
                   "c",
                   "text/plain")),
         false,
         "{P} error 400 Bad Request: a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"ErrorBodyCutShortIsEmpty",
         both("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\npartial"), false,
         "{P} error 500 Internal Server Error: "},
        {"HtmlInsteadOfJson", both(http(200, "OK", "<html><body>Hi</body></html>", "text/html")),
         false, "{P} parse failed"},
        {"SuccessBodyCutShort",
         both("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
              "{\"content\":[{\"type\":\"text\",\"text\":\"hel"),
         false, "{P} parse failed"},
        {"JsonNotAnObject", both(http(200, "OK", "[1,2]")), false, "Empty {P} response"},
        {"EmptyArray",
         {http(200, "OK", R"({"content":[]})"), http(200, "OK", R"({"choices":[]})")},
         false,
         "Empty {P} response"},
        {"NullText", with_text("null"), false, "Empty {P} response"},
        {"NumberText", with_text("42"), false, "Empty {P} response"},
        {"FirstElementNotAnObject",
         {http(200, "OK", R"({"content":["text"]})"), http(200, "OK", R"({"choices":[7]})")},
         false,
         "Empty {P} response"},
        {"OnlyTheFirstElementCounts",
         {http(
              200, "OK",
              R"({"content":[{"type":"tool_use","id":"t","name":"n","input":{}},{"type":"text","text":"late"}]})"),
          http(200, "OK",
               R"({"choices":[{"message":{"role":"assistant"}},{"message":{"content":"late"}}]})")},
         false,
         "Empty {P} response"},
        {"ClosedWithoutReply", both(""), false, "{P} request failed"},
        {"GarbageInsteadOfHttp", both("hello there\r\n\r\n"), false, "{P} request failed"},
    };
}

class WireFormat : public ::testing::TestWithParam<LlmProvider> {};

TEST_P(WireFormat, RepliesBecomeTextOrTheFixedMessages) {
    const LlmProvider provider = GetParam();
    LoopbackServer server;
    for (const auto& c : wire_cases()) {
        SCOPED_TRACE(c.name);
        server.reply_with({c.replies.of(provider)});
        const auto before = server.requests().size();
        auto result = async::block_on(call(provider, server.base_url(), "sys", "user", KEY));
        ASSERT_TRUE(result.has_value()) << "the call never finished";
        EXPECT_EQ(server.requests().size(), before + 1);
        if (c.ok) {
            ASSERT_TRUE(result->has_value()) << result->error().message;
            EXPECT_EQ((*result)->text, c.expected);
            EXPECT_EQ((*result)->end, api::ReplyEnd::Complete);
        } else {
            ASSERT_FALSE(result->has_value()) << (*result)->text;
            EXPECT_EQ(result->error().message, for_provider(c.expected, provider));
            EXPECT_EQ(result->error().cause.find(KEY), std::string::npos);
        }
    }
}

TEST_P(WireFormat, ConnectionRefusedIsRequestFailedAndSaysSo) {
    const LlmProvider provider = GetParam();
    const std::string base = "http://127.0.0.1:" + std::to_string(LoopbackServer::unused_port());
    auto result = async::block_on(call(provider, base, "sys", "user", KEY));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message,
              name_of(provider) + " request failed: connection refused by 127.0.0.1");
    EXPECT_FALSE(result->error().cause.empty());
    EXPECT_EQ(result->error().cause.find(KEY), std::string::npos);
}

TEST_P(WireFormat, UntrustedCertificateIsRefusedBeforeTheKeyIsSent) {
    const LlmProvider provider = GetParam();
    LoopbackServer server(test::Transport::UntrustedTls);
    auto result = async::block_on(call(provider, server.base_url(), "sys", "user", KEY));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message, name_of(provider) + " request failed");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.handshakes(), 0);
}

TEST_P(WireFormat, KeyThatCannotBeAHeaderIsRefusedBeforeConnecting) {
    const LlmProvider provider = GetParam();
    LoopbackServer server;
    server.reply_with({with_text(R"("unused")").of(provider)});
    for (const std::string& key :
         std::vector<std::string>{"sk\nInjected: 1", "sk\r", std::string("sk\0x", 4), "\x7f"}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        auto result = async::block_on(call(provider, server.base_url(), "sys", "user", key));
        const std::string out =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error().message, name_of(provider) + " request failed");
        EXPECT_EQ(result->error().cause.find(key), std::string::npos);
        EXPECT_EQ(out.find("sk"), std::string::npos) << out;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_P(WireFormat, EmptyKeyIsStillSent) {
    const LlmProvider provider = GetParam();
    LoopbackServer server;
    server.reply_with({with_text(R"("ok")").of(provider)});
    auto result = async::block_on(call(provider, server.base_url(), "s", "u", ""));
    ASSERT_TRUE(result.has_value() && result->has_value());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& headers = requests[0].headers;
    const std::pair<std::string, std::string> expected =
        provider == LlmProvider::Claude
            ? std::pair<std::string, std::string>{"x-api-key", ""}
            : std::pair<std::string, std::string>{"Authorization", "Bearer "};
    EXPECT_NE(std::find(headers.begin(), headers.end(), expected), headers.end());
}

INSTANTIATE_TEST_SUITE_P(Providers, WireFormat,
                         ::testing::Values(LlmProvider::Claude, LlmProvider::DeepSeek),
                         [](const auto& info) { return name_of(info.param); });

using Headers = std::vector<std::pair<std::string, std::string>>;

// Prompts that exercise escaping: quotes, backslash, control characters, non-ASCII, a slash.
const std::string SYSTEM = "Be \"brief\" \\ precise.\n\tπ {}";
const std::string USER = std::string("Line1\r\nLine2 \u2713 </b> \x01") + " ";
const std::string SYSTEM_JSON = R"("Be \"brief\" \\ precise.\n\tπ {}")";
const std::string USER_JSON = R"("Line1\r\nLine2 ✓ </b> \u0001 ")";

TEST(LlmRequest, ClaudeRequestBytes) {
    LoopbackServer server;
    server.reply_with({with_text(R"("ok")").claude});
    auto result = async::block_on(call(LlmProvider::Claude, server.base_url(), SYSTEM, USER, KEY));
    ASSERT_TRUE(result.has_value() && result->has_value());

    const std::string body =
        R"({"max_tokens":2048,"messages":[{"content":)" + USER_JSON +
        R"(,"role":"user"}],"model":"claude-sonnet-4-6","stream":true,"system":)" + SYSTEM_JSON +
        "}";
    EXPECT_EQ(api::claude_request_body(SYSTEM, USER), body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/messages");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headers, (Headers{{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                            {"Accept", "*/*"},
                                            {"x-api-key", KEY},
                                            {"anthropic-version", "2023-06-01"},
                                            {"Content-Type", "application/json"},
                                            {"Content-Length", std::to_string(body.size())}}));
}

TEST(LlmRequest, DeepSeekRequestBytes) {
    LoopbackServer server;
    server.reply_with({with_text(R"("ok")").deepseek});
    auto result =
        async::block_on(call(LlmProvider::DeepSeek, server.base_url(), SYSTEM, USER, KEY));
    ASSERT_TRUE(result.has_value() && result->has_value());

    const std::string body =
        R"({"messages":[{"content":)" + SYSTEM_JSON + R"(,"role":"system"},{"content":)" +
        USER_JSON + R"(,"role":"user"}],"model":"deepseek-chat","stream":true,"temperature":0.75})";
    EXPECT_EQ(api::deepseek_request_body(SYSTEM, USER), body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/chat/completions");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headers, (Headers{{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                            {"Accept", "*/*"},
                                            {"Authorization", std::string("Bearer ") + KEY},
                                            {"Content-Type", "application/json"},
                                            {"Content-Length", std::to_string(body.size())}}));
}

TEST(LlmRequest, PromptsAreCopiedWhenTheCallIsMade) {
    LoopbackServer server;
    server.reply_with({with_text(R"("ok")").claude});
    // The strings die before the lazy task first runs.
    auto task = [&] {
        std::string system = "system text";
        std::string user = "user text";
        std::string key = KEY;
        return call(LlmProvider::Claude, server.base_url(), system, user, key);
    }();
    auto result = async::block_on(std::move(task));
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ(server.requests().at(0).body, api::claude_request_body("system text", "user text"));
}

TEST(LlmRequest, PublicCallsUseTheFixedHttpsEndpoints) {
    EXPECT_EQ(state::provider_info(LlmProvider::Claude).base_url, "https://api.anthropic.com");
    EXPECT_EQ(state::provider_info(LlmProvider::DeepSeek).base_url, "https://api.deepseek.com");
}

struct OverrideCase {
    const char* url;
    std::optional<std::string> used;
};

// Only https, or http that stays on this machine, may carry the key.
const OverrideCase OVERRIDE_CASES[] = {
    {"https://api.example.com", "https://api.example.com"},
    {"https://api.example.com/", "https://api.example.com"},
    {"https://gateway.example.com:8443/anthropic//", "https://gateway.example.com:8443/anthropic"},
    {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
    {"http://127.45.6.7/", "http://127.45.6.7"},
    {"http://localhost:3000/v1proxy", "http://localhost:3000/v1proxy"},
    {"http://LOCALHOST", "http://LOCALHOST"},
    {"http://[::1]:9000/", "http://[::1]:9000"},
    {"http://example.com", std::nullopt},
    {"http://10.0.0.1:8080", std::nullopt},
    {"http://128.0.0.1", std::nullopt},
    {"http://[::2]", std::nullopt},
    {"http://[::ffff:8.8.8.8]", std::nullopt},
    {"http://localhost.example.com", std::nullopt},
    {"http://127.0.0.1.example.com", std::nullopt},
    {"http://localhost@example.com", std::nullopt},
    {"http://127.0.0.1:80@example.com", std::nullopt},
    {"http://127.0.0.1#@example.com", std::nullopt},
    {"https://user:secret@api.example.com", std::nullopt},
    {"https://api.example.com/?key=1", std::nullopt},
    {"ftp://127.0.0.1", std::nullopt},
    {"file:///etc/passwd", std::nullopt},
    {"api.example.com", std::nullopt},
    {"//api.example.com", std::nullopt},
    {"https://", std::nullopt},
    {"https://api example.com", std::nullopt},
    {"", std::nullopt},
};

TEST(LlmEndpoint, OverridesAreHttpsOrLoopbackHttp) {
    for (const auto& c : OVERRIDE_CASES)
        EXPECT_EQ(api::usable_base_url(c.url), c.used) << c.url;
}

TEST(LlmEndpoint, AnUnusableOrMissingOverrideLeavesTheDefault) {
    const std::string variable(api::CLAUDE_BASE_URL_VARIABLE);
    const std::string_view public_url = state::provider_info(LlmProvider::Claude).base_url;
    {
        EnvGuard unset(variable, nullptr);
        EXPECT_EQ(api::base_url_from_env(variable, public_url), public_url);
    }
    for (const char* value : {"", "http://example.com", "not a url"}) {
        EnvGuard set(variable, value);
        EXPECT_EQ(api::base_url_from_env(variable, public_url), public_url) << value;
    }
    EnvGuard set(variable, "https://proxy.example.com/");
    EXPECT_EQ(api::base_url_from_env(variable, public_url), "https://proxy.example.com");
}

// The public calls, redirected by each provider's own variable to a loopback server.
TEST(LlmEndpoint, PlainHttpToLoopbackNeverGoesThroughAProxy) {
    LoopbackServer proxy;
    LoopbackServer server;
    server.reply_with({with_text(R"("direct")").of(LlmProvider::Claude)});
    EnvGuard http_proxy("http_proxy", proxy.base_url().c_str());
    EnvGuard all_proxy("ALL_PROXY", proxy.base_url().c_str());
    EnvGuard no_proxy("no_proxy", nullptr);
    EnvGuard redirect(std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str());
    auto result = async::block_on(api::call_llm(LlmProvider::Claude, "sys", "user", KEY));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(*result) << (*result).error().message;
    EXPECT_EQ((*result)->text, "direct");
    EXPECT_EQ(proxy.connections(), 0) << "the key went to the proxy in clear";
}

TEST(LlmEndpoint, EachProviderFollowsItsOwnVariable) {
    const struct {
        LlmProvider provider;
        std::string_view variable;
        std::string path;
    } cases[] = {
        {LlmProvider::Claude, api::CLAUDE_BASE_URL_VARIABLE, "/v1/messages"},
        {LlmProvider::DeepSeek, api::DEEPSEEK_BASE_URL_VARIABLE, "/chat/completions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.provider));
        LoopbackServer server;
        server.reply_with({with_text(R"("from loopback")").of(c.provider)});
        EnvGuard other_claude(std::string(api::CLAUDE_BASE_URL_VARIABLE), nullptr);
        EnvGuard other_deepseek(std::string(api::DEEPSEEK_BASE_URL_VARIABLE), nullptr);
        EnvGuard redirect(std::string(c.variable), (server.base_url() + "/").c_str());
        auto result = async::block_on(api::call_llm(c.provider, "sys", "user", KEY));
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(*result) << (*result).error().message;
        EXPECT_EQ((*result)->text, "from loopback");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.path);
    }
}

// The task awaiting a reply that never comes is cancelled: the connection is closed at once and
// nothing resumes afterwards.
TEST(LlmCancel, CancellingDropsTheConnectionAndNothingResumes) {
    for (LlmProvider provider : {LlmProvider::Claude, LlmProvider::DeepSeek}) {
        SCOPED_TRACE(name_of(provider));
        for (const std::string& partial :
             {std::string(), std::string("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"co")}) {
            LoopbackServer server;
            server.reply_with({partial, /*hang=*/true});
            bool resumed = false;
            auto body = [](LlmProvider p, std::string base, bool& flag) -> async::Task<void> {
                auto r = co_await call(p, base, "sys", "user", KEY);
                flag = true;
            };
            auto running = async::start(body(provider, server.base_url(), resumed));
            ASSERT_TRUE(async::run_until([&] { return server.requests().size() == 1; }, 5s));
            // The loop keeps running other work while the reply is awaited.
            bool ticked = false;
            auto tick = async::start([](bool& flag) -> async::Task<void> {
                co_await async::sleep_for(50ms);
                flag = true;
            }(ticked));
            EXPECT_TRUE(async::run_until([&] { return ticked; }, 2s));
            ASSERT_FALSE(running.done());

            running.cancel();
            EXPECT_TRUE(server.wait_closed_by_client(1s));
            async::run_until([] { return false; }, 200ms);
            EXPECT_FALSE(resumed);
        }
    }
}

} // namespace
