#pragma once

#include "api/http_client.hpp"
#include "api/reply_stream.hpp"
#include "async/task.hpp"
#include "base/result.hpp"
#include "state/providers.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quill::api {

// The variables that redirect each provider's calls (see state::ProviderInfo).
inline constexpr std::string_view CLAUDE_BASE_URL_VARIABLE =
    state::provider_info(state::LlmProvider::Claude).base_url_variable;
inline constexpr std::string_view DEEPSEEK_BASE_URL_VARIABLE =
    state::provider_info(state::LlmProvider::DeepSeek).base_url_variable;

// A base address from outside, when it may carry the API key: https, or plain http to a loopback
// host (127.0.0.0/8, [::1], localhost); no user name, query or fragment. It comes back as curl
// will read it, without trailing "/" since the paths begin with one; none when it is refused.
[[nodiscard]] std::optional<std::string> usable_base_url(std::string_view url);

// The variable's value when usable_base_url accepts it, else `fallback`.
[[nodiscard]] std::string base_url_from_env(std::string_view variable, std::string_view fallback);

// Where the provider is reached now: its variable's address when usable, else its public one.
// Read at each call, as the providers' own SDKs do.
[[nodiscard]] std::string provider_base_url(state::LlmProvider provider);

// Told the whole text so far each time a streamed reply grows. It runs on the main loop between
// reads, never inside the network code, and must not cancel the call.
using TextSink = std::function<void(const std::string& text)>;

// One prompt pair to the provider, streamed; gives Claude's first content block's text or
// DeepSeek's first choice's content. The provider's base-URL variable is read and the arguments
// are copied before the call returns, so temporaries are fine. `limits` are the app's own outside
// tests.
async::Task<Result<LlmReply>> call_llm(state::LlmProvider provider, const std::string& system,
                                       const std::string& user, const std::string& api_key,
                                       TextSink on_text = {}, StreamLimits limits = REPLY_LIMITS);

// The request bodies: compact JSON, keys sorted, a streamed reply asked for.
[[nodiscard]] std::string claude_request_body(std::string_view system, std::string_view user);
[[nodiscard]] std::string deepseek_request_body(std::string_view system, std::string_view user);

// A provider's whole (not streamed) response as the call reads it: the text, or the call's error.
[[nodiscard]] Result<std::string> claude_reply_text(const HttpResponse& reply);
[[nodiscard]] Result<std::string> deepseek_reply_text(const HttpResponse& reply);

} // namespace quill::api
