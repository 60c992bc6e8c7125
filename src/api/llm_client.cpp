#include "api/llm_client.hpp"

#include "api/http_client.hpp"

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

namespace quill::api {

namespace {

using nlohmann::json;

constexpr std::string_view CLAUDE_PATH = "/v1/messages";
constexpr std::string_view CLAUDE_MODEL = "claude-sonnet-4-6";
constexpr int CLAUDE_MAX_TOKENS = 2048;
constexpr std::string_view ANTHROPIC_VERSION = "2023-06-01";

constexpr std::string_view DEEPSEEK_PATH = "/chat/completions";
constexpr std::string_view DEEPSEEK_MODEL = "deepseek-chat";
constexpr double DEEPSEEK_TEMPERATURE = 0.75;

// The one place where a provider's wire format is described.
struct Provider {
    std::string_view name;
    std::optional<std::string> (*extract)(const json& reply);
};

// Follows a path of object keys and array indices; none when a step does not fit.
const json* step(const json* node, std::string_view key) {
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

std::optional<std::string> string_at(const json* node) {
    if (!node || !node->is_string())
        return std::nullopt;
    return node->get<std::string>();
}

std::optional<std::string> claude_text(const json& reply) {
    return string_at(step(first(step(&reply, "content")), "text"));
}

std::optional<std::string> deepseek_text(const json& reply) {
    return string_at(step(step(first(step(&reply, "choices")), "message"), "content"));
}

constexpr Provider CLAUDE{"Claude", &claude_text};
constexpr Provider DEEPSEEK{"DeepSeek", &deepseek_text};

std::string compact(const json& value) {
    // Prompts are the user's text: ill-formed UTF-8 is replaced rather than refused.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string status_text(long status) {
    const std::string_view reason = reason_phrase(status);
    return std::to_string(status) + " " +
           std::string(reason.empty() ? std::string_view("<unknown status code>") : reason);
}

Error provider_error(const Provider& provider, std::string_view what, std::string cause = {}) {
    return Error{std::string(provider.name) + std::string(what), std::move(cause)};
}

Result<std::string> read_reply(const Provider& provider, const HttpResponse& reply) {
    if (reply.status < 200 || reply.status > 299) {
        // A body that could not be read to its end counts as empty.
        const std::string text =
            reply.body_complete ? decode_body(reply.body, reply.content_type) : std::string();
        return std::unexpected(Error{std::string(provider.name) + " error " +
                                     status_text(reply.status) + ": " + text});
    }

    if (!reply.body_complete)
        return std::unexpected(provider_error(provider, " parse failed"));
    json parsed;
    try {
        parsed = json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        parsed = json(json::value_t::discarded);
    }
    if (parsed.is_discarded())
        return std::unexpected(provider_error(provider, " parse failed"));

    auto text = provider.extract(parsed);
    if (!text)
        return std::unexpected(Error{"Empty " + std::string(provider.name) + " response"});
    return std::move(*text);
}

async::Task<Result<std::string>> send(const Provider& provider, HttpRequest request) {
    auto reply = co_await http_post(std::move(request));
    if (!reply)
        co_return std::unexpected(
            provider_error(provider, " request failed", std::move(reply.error().cause)));
    co_return read_reply(provider, *reply);
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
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
    if (const char* value = std::getenv(std::string(variable).c_str()))
        if (auto usable = usable_base_url(value))
            return std::move(*usable);
    return std::string(fallback);
}

std::string claude_request_body(std::string_view system, std::string_view user) {
    json body = json::object();
    body["model"] = CLAUDE_MODEL;
    body["max_tokens"] = CLAUDE_MAX_TOKENS;
    body["system"] = system;
    body["messages"] = json::array({json{{"role", "user"}, {"content", user}}});
    return compact(body);
}

std::string deepseek_request_body(std::string_view system, std::string_view user) {
    json body = json::object();
    body["model"] = DEEPSEEK_MODEL;
    body["messages"] = json::array(
        {json{{"role", "system"}, {"content", system}}, json{{"role", "user"}, {"content", user}}});
    body["temperature"] = DEEPSEEK_TEMPERATURE;
    return compact(body);
}

namespace detail {

Result<std::string> claude_reply_text(const HttpResponse& reply) {
    return read_reply(CLAUDE, reply);
}

Result<std::string> deepseek_reply_text(const HttpResponse& reply) {
    return read_reply(DEEPSEEK, reply);
}

async::Task<Result<std::string>> call_claude_at(std::string base_url, std::string system,
                                                std::string user, std::string api_key) {
    HttpRequest request{
        .url = base_url + std::string(CLAUDE_PATH),
        .headers = {{"x-api-key", std::move(api_key)},
                    {"anthropic-version", std::string(ANTHROPIC_VERSION)},
                    {"Content-Type", "application/json"}},
        .body = claude_request_body(system, user),
    };
    co_return co_await send(CLAUDE, std::move(request));
}

async::Task<Result<std::string>> call_deepseek_at(std::string base_url, std::string system,
                                                  std::string user, std::string api_key) {
    HttpRequest request{
        .url = base_url + std::string(DEEPSEEK_PATH),
        .headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}},
        .body = deepseek_request_body(system, user),
    };
    co_return co_await send(DEEPSEEK, std::move(request));
}

} // namespace detail

// Not coroutines themselves: the by-value parameters of the detail functions take the copies
// while the caller's strings are still alive.
async::Task<Result<std::string>> call_claude(const std::string& system, const std::string& user,
                                             const std::string& api_key) {
    return detail::call_claude_at(base_url_from_env(CLAUDE_BASE_URL_VARIABLE, CLAUDE_BASE_URL),
                                  system, user, api_key);
}

async::Task<Result<std::string>> call_deepseek(const std::string& system, const std::string& user,
                                               const std::string& api_key) {
    return detail::call_deepseek_at(
        base_url_from_env(DEEPSEEK_BASE_URL_VARIABLE, DEEPSEEK_BASE_URL), system, user, api_key);
}

} // namespace quill::api
