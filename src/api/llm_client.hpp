#pragma once

#include "async/task.hpp"
#include "base/result.hpp"

#include <string>
#include <string_view>

namespace quill::api {

inline constexpr std::string_view CLAUDE_BASE_URL = "https://api.anthropic.com";
inline constexpr std::string_view DEEPSEEK_BASE_URL = "https://api.deepseek.com";

// One prompt pair to the Anthropic Messages API; gives the first content block's text.
// The arguments are copied before the call returns, so temporaries are fine.
async::Task<Result<std::string>> call_claude(const std::string& system, const std::string& user,
                                             const std::string& api_key);

// One prompt pair to DeepSeek chat completions; gives the first choice's message content.
async::Task<Result<std::string>> call_deepseek(const std::string& system, const std::string& user,
                                               const std::string& api_key);

// The request bodies: compact JSON, keys sorted.
[[nodiscard]] std::string claude_request_body(std::string_view system, std::string_view user);
[[nodiscard]] std::string deepseek_request_body(std::string_view system, std::string_view user);

namespace detail {

// The same calls against another base address (a loopback server in tests).
async::Task<Result<std::string>> call_claude_at(std::string base_url, std::string system,
                                                std::string user, std::string api_key);
async::Task<Result<std::string>> call_deepseek_at(std::string base_url, std::string system,
                                                  std::string user, std::string api_key);

} // namespace detail

} // namespace quill::api
