#pragma once

#include "api/http_client.hpp"
#include "async/task.hpp"
#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::api {

inline constexpr std::string_view CLAUDE_BASE_URL = "https://api.anthropic.com";
inline constexpr std::string_view DEEPSEEK_BASE_URL = "https://api.deepseek.com";

// Process environment variables (never read from a ".env" file) that redirect the calls, as the
// providers' own SDKs accept them.
inline constexpr std::string_view CLAUDE_BASE_URL_VARIABLE = "ANTHROPIC_BASE_URL";
inline constexpr std::string_view DEEPSEEK_BASE_URL_VARIABLE = "DEEPSEEK_BASE_URL";

// A base address from outside, when it may carry the API key: https, or plain http to a loopback
// host (127.0.0.0/8, [::1], localhost); no user name, query or fragment. It comes back as curl
// will read it, without trailing "/" since the paths begin with one; none when it is refused.
[[nodiscard]] std::optional<std::string> usable_base_url(std::string_view url);

// The variable's value when usable_base_url accepts it, else `fallback`.
[[nodiscard]] std::string base_url_from_env(std::string_view variable, std::string_view fallback);

// One prompt pair to the Anthropic Messages API (or ANTHROPIC_BASE_URL's); gives the first
// content block's text.
// The arguments are copied before the call returns, so temporaries are fine.
async::Task<Result<std::string>> call_claude(const std::string& system, const std::string& user,
                                             const std::string& api_key);

// One prompt pair to DeepSeek chat completions (or DEEPSEEK_BASE_URL's); gives the first choice's
// message content.
async::Task<Result<std::string>> call_deepseek(const std::string& system, const std::string& user,
                                               const std::string& api_key);

// The request bodies: compact JSON, keys sorted.
[[nodiscard]] std::string claude_request_body(std::string_view system, std::string_view user);
[[nodiscard]] std::string deepseek_request_body(std::string_view system, std::string_view user);

namespace detail {

// A provider's response as the call reads it: the text, or the call's error.
[[nodiscard]] Result<std::string> claude_reply_text(const HttpResponse& reply);
[[nodiscard]] Result<std::string> deepseek_reply_text(const HttpResponse& reply);

// The same calls against another base address (a loopback server in tests).
async::Task<Result<std::string>> call_claude_at(std::string base_url, std::string system,
                                                std::string user, std::string api_key);
async::Task<Result<std::string>> call_deepseek_at(std::string base_url, std::string system,
                                                  std::string user, std::string api_key);

} // namespace detail

} // namespace quill::api
