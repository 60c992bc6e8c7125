#include "api/llm_client.hpp"

#include "api/http_client.hpp"
#include "api/reply_stream.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace quill::api {

namespace {

using nlohmann::json;

using state::LlmProvider;
using state::provider_info;

// Upper bound on the reply's length. A reply that reaches it reports "max_tokens" as its stop
// reason, which claude_cut turns into ReplyEnd::LengthLimit.
constexpr int CLAUDE_MAX_TOKENS = 2048;
constexpr std::string_view ANTHROPIC_VERSION = "2023-06-01";

constexpr double DEEPSEEK_TEMPERATURE = 0.75;

// The one place where a provider's wire format is described; its name, model and endpoint are in
// state::PROVIDERS.
struct Provider {
    LlmProvider kind;
    std::string (*request_body)(std::string_view system, std::string_view user);
    std::vector<HttpHeader> (*headers)(const std::string& api_key);
    std::optional<std::string> (*extract)(const json& reply);
    // Whether a whole reply says that the token limit cut it.
    bool (*cut_at_length)(const json& reply);
};

// Follows a path of object keys and array indices; none when a step does not fit.
const json* step(const json* node, std::string_view key) {
    // A null node passes through, here and in first and string_at, so lookups can be chained
    // without a check after each step.
    if (!node || !node->is_object())
        return nullptr;
    const auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

const json* first(const json* node) {
    if (!node || !node->is_array() || node->empty())
        return nullptr;
    return &node->front();
}

// An empty string still counts as found; a missing node, a JSON null or a number gives none.
std::optional<std::string> string_at(const json* node) {
    if (!node || !node->is_string())
        return std::nullopt;
    return node->get<std::string>();
}

// For {"content":[{"text":"Hi"}]} the steps go to the array, its first element, then "Hi". Later
// blocks are not looked at.
std::optional<std::string> claude_text(const json& reply) {
    return string_at(step(first(step(&reply, "content")), "text"));
}

std::optional<std::string> deepseek_text(const json& reply) {
    return string_at(step(step(first(step(&reply, "choices")), "message"), "content"));
}

bool claude_cut(const json& reply) {
    // An absent stop reason is an empty optional, which never equals the literal, so it reads as
    // not cut.
    return string_at(step(&reply, "stop_reason")) == "max_tokens";
}

bool deepseek_cut(const json& reply) {
    return string_at(step(first(step(&reply, "choices")), "finish_reason")) == "length";
}

std::vector<HttpHeader> claude_headers(const std::string& api_key) {
    return {{"x-api-key", api_key},
            {"anthropic-version", std::string(ANTHROPIC_VERSION)},
            {"Content-Type", "application/json"}};
}

std::vector<HttpHeader> deepseek_headers(const std::string& api_key) {
    return {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}};
}

// Static storage matters: send keeps a reference to one of these tables while it is suspended.
constexpr Provider CLAUDE{LlmProvider::Claude, &claude_request_body, &claude_headers, &claude_text,
                          &claude_cut};
constexpr Provider DEEPSEEK{LlmProvider::DeepSeek, &deepseek_request_body, &deepseek_headers,
                            &deepseek_text, &deepseek_cut};

const Provider& wire_of(LlmProvider provider) {
    // Whatever is not Claude gets the DeepSeek table, so a further provider needs its own branch
    // here.
    return provider == LlmProvider::Claude ? CLAUDE : DEEPSEEK;
}

std::string name_of(const Provider& provider) {
    return std::string(state::provider_name(provider.kind));
}

std::string compact(const json& value) {
    // Prompts are the user's text: ill-formed UTF-8 is replaced rather than refused.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string status_text(long status) {
    // A code without a known phrase keeps its number: the placeholder takes the phrase's place, so
    // the message never ends in a bare space.
    const std::string_view reason = reason_phrase(status);
    return std::to_string(status) + " " +
           std::string(reason.empty() ? std::string_view("<unknown status code>") : reason);
}

Error provider_error(const Provider& provider, std::string_view what, std::string cause = {}) {
    return Error{name_of(provider) + std::string(what), std::move(cause)};
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

Result<LlmReply> read_reply(const Provider& provider, const HttpResponse& reply) {
    // The status is judged before completeness, so a failed call reports its status even when the
    // connection broke while the body was arriving.
    if (!is_success(reply.status)) {
        // A body that could not be read to its end counts as empty.
        const std::string text =
            reply.body_complete ? decode_body(reply.body, reply.content_type) : std::string();
        return unexpected(
            Error{name_of(provider) + " error " + status_text(reply.status) + ": " + text});
    }

    if (!reply.body_complete)
        return unexpected(provider_error(provider, " parse failed"));
    json parsed;
    try {
        // Syntax errors yield a discarded value instead of throwing; the catch maps other standard
        // exceptions to the same value, leaving one failure test below.
        parsed = json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        parsed = json(json::value_t::discarded);
    }
    if (parsed.is_discarded())
        return unexpected(provider_error(provider, " parse failed"));

    auto text = provider.extract(parsed);
    // Only a missing or non-string text is an error. A present but empty string is returned as a
    // reply.
    if (!text)
        return unexpected(Error{"Empty " + name_of(provider) + " response"});
    return LlmReply{std::move(*text),
                    provider.cut_at_length(parsed) ? ReplyEnd::LengthLimit : ReplyEnd::Complete};
}

bool is_event_stream(std::string_view content_type) {
    constexpr std::string_view EVENT_STREAM = "text/event-stream";
    // A prefix match that ignores case, so "Text/Event-Stream; charset=utf-8" is accepted. The
    // size test comes first because std::equal reads as many characters as the constant has.
    return content_type.size() >= EVENT_STREAM.size() &&
           std::equal(
               EVENT_STREAM.begin(), EVENT_STREAM.end(), content_type.begin(),
               [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// A failure of the transport gets the provider's message for the moment it happened, and its
// reason beside it when it has one (the status line shows only the message); a broken limit
// keeps its own.
Error transport_error(const Provider& provider, Error error, std::string_view what,
                      std::string_view reason) {
    if (!error.message.empty())
        return error;
    Error out = provider_error(provider, what, std::move(error.cause));
    if (!reason.empty())
        out.message += ": " + std::string(reason);
    return out;
}

async::Task<Result<LlmReply>> send(const Provider& provider, HttpRequest request,
                                   StreamLimits limits, TextSink on_text) {
    HttpStream stream(std::move(request), limits);
    auto head = co_await stream.head();
    if (!head)
        co_return unexpected(transport_error(provider, std::move(head.error()), " request failed",
                                             stream.failure_reason()));

    if (!is_success(head->status) || !is_event_stream(head->content_type)) {
        // An error, or a server that answered with one whole reply after all.
        HttpResponse whole{head->status, head->content_type, {}, false};
        while (true) {
            auto chunk = co_await stream.read();
            if (!chunk) {
                if (!chunk.error().message.empty())
                    co_return unexpected(std::move(chunk.error()));
                break;
            }
            if (chunk->empty()) {
                whole.body_complete = true;
                break;
            }
            whole.body += *chunk;
        }
        auto read = read_reply(provider, whole);
        if (read && on_text)
            on_text(read->text);
        co_return read;
    }

    ReplyStream reply(provider.kind);
    while (true) {
        auto chunk = co_await stream.read();
        if (!chunk)
            co_return unexpected(transport_error(provider, std::move(chunk.error()),
                                                 " reply was cut off", stream.failure_reason()));
        if (chunk->empty())
            break;
        const size_t before = reply.text().size();
        if (auto fed = reply.feed(*chunk); !fed)
            co_return unexpected(std::move(fed).error());
        if (on_text && reply.text().size() != before)
            on_text(reply.text());
        // A server that keeps the connection open after the end marker must not turn a complete
        // reply into a silence.
        if (reply.ended())
            break;
    }
    co_return std::move(reply).finish();
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    // curl allocates the string, so it is copied and then released with curl_free, not free or
    // delete.
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// The host as curl's URL parser gives it (IPv6 in brackets).
bool is_loopback_host(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost")
        return true;
    // inet_pton takes no brackets, so "[::1]" is checked as "::1". The size test guarantees
    // something between them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
               IN6_IS_ADDR_LOOPBACK(&v6);
    }
    in_addr v4{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

} // namespace

std::optional<std::string> usable_base_url(std::string_view url) {
    // An embedded NUL would end the C string early, and curl would then check a shorter address
    // than the one given.
    if (url.empty() || url.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Parsed by the parser the request itself will use, so that the host checked here is the
    // host connected to.
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return std::nullopt;
    for (const CURLUPart extra : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                                  CURLUPART_QUERY, CURLUPART_FRAGMENT})
        if (url_part(parsed.get(), extra))
            return std::nullopt;
    const bool secure = *scheme == "https";
    // Over plain http the API key would cross the network unencrypted, so that is accepted only
    // when the traffic stays on this machine.
    if (!secure && !(*scheme == "http" && is_loopback_host(*host)))
        return std::nullopt;
    auto normalised = url_part(parsed.get(), CURLUPART_URL);
    if (!normalised)
        return std::nullopt;
    while (normalised->ends_with('/'))
        normalised->pop_back();
    return normalised;
}

std::string base_url_from_env(std::string_view variable, std::string_view fallback) {
    // An unset variable and a refused address both end in the fallback, without an error to the
    // caller.
    if (const char* value = std::getenv(std::string(variable).c_str()))
        if (auto usable = usable_base_url(value))
            return std::move(*usable);
    return std::string(fallback);
}

std::string provider_base_url(LlmProvider provider) {
    const state::ProviderInfo& info = provider_info(provider);
    return base_url_from_env(info.base_url_variable, info.base_url);
}

std::string claude_request_body(std::string_view system, std::string_view user) {
    json body = json::object();
    // The json object sorts its keys, so the order of these assignments does not affect the
    // output.
    body["model"] = provider_info(LlmProvider::Claude).model;
    body["max_tokens"] = CLAUDE_MAX_TOKENS;
    body["system"] = system;
    body["messages"] = json::array({json{{"role", "user"}, {"content", user}}});
    body["stream"] = true;
    return compact(body);
}

std::string deepseek_request_body(std::string_view system, std::string_view user) {
    json body = json::object();
    body["model"] = provider_info(LlmProvider::DeepSeek).model;
    // The system prompt travels as the first message here, while Claude's body has a top-level
    // field for it.
    body["messages"] = json::array(
        {json{{"role", "system"}, {"content", system}}, json{{"role", "user"}, {"content", user}}});
    body["stream"] = true;
    body["temperature"] = DEEPSEEK_TEMPERATURE;
    return compact(body);
}

// Runs the same read_reply as a live call but drops how the reply ended, so a text cut at the
// limit looks like a complete one.
Result<std::string> claude_reply_text(const HttpResponse& reply) {
    auto read = read_reply(CLAUDE, reply);
    if (!read)
        return unexpected(std::move(read).error());
    return std::move(read->text);
}

Result<std::string> deepseek_reply_text(const HttpResponse& reply) {
    auto read = read_reply(DEEPSEEK, reply);
    if (!read)
        return unexpected(std::move(read).error());
    return std::move(read->text);
}

// Not a coroutine itself: the request is built, and the caller's strings copied, before the
// call returns.
async::Task<Result<LlmReply>> call_llm(LlmProvider provider, const std::string& system,
                                       const std::string& user, const std::string& api_key,
                                       TextSink on_text, StreamLimits limits) {
    const Provider& wire = wire_of(provider);
    // The address is worked out per call, so a changed environment variable takes effect with the
    // next request.
    HttpRequest request{
        .url = provider_base_url(provider) + std::string(provider_info(provider).path),
        .headers = wire.headers(api_key),
        .body = wire.request_body(system, user),
    };
    return send(wire, std::move(request), limits, std::move(on_text));
}

} // namespace quill::api
