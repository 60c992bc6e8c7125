// The providers' responses as the LLM calls read them, and the error bodies' decoding. The first
// byte picks the provider, the status and whether the body arrived whole; the Content-Type runs
// to the first line break, the body is the rest. Whatever comes out is valid UTF-8, and a text
// read from a reply reads back from a minimal reply that carries it.
#include "api/http_client.hpp"
#include "api/llm_client.hpp"
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "state/file_io.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

using quill::valid_utf8;
using quill::fuzz::check;

namespace {

constexpr std::array<long, 12> STATUSES = {200, 201, 299, 0,   100, 199,
                                           300, 400, 401, 429, 500, 999};

using Reader = quill::Result<std::string> (*)(const quill::api::HttpResponse&);

// The smallest reply of the provider that carries `text`.
std::string reply_with(bool claude, const std::string& text) {
    nlohmann::json doc = claude ? nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}
                                : nlohmann::json{{"choices", {{{"message", {{"content", text}}}}}}};
    return doc.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    std::string_view rest = quill::fuzz::text_of(data + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string_view content_type =
        newline == std::string_view::npos ? std::string_view() : rest.substr(0, newline);
    if (newline != std::string_view::npos)
        rest.remove_prefix(newline + 1);

    const bool claude = (selector & 1) != 0;
    quill::api::HttpResponse response{
        .status = STATUSES[(selector >> 2) % STATUSES.size()],
        .content_type = std::string(content_type),
        .body = std::string(rest),
        .body_complete = (selector & 2) == 0,
    };
    const Reader read = claude ? &quill::api::claude_reply_text : &quill::api::deepseek_reply_text;

    const auto text = read(response);
    if (text) {
        check(response.status >= 200 && response.status <= 299 && response.body_complete,
              "only a whole 2xx response gives a text");
        check(valid_utf8(*text), "the text is valid UTF-8");
        quill::api::HttpResponse minimal{200, "application/json", reply_with(claude, *text), true};
        const auto again = read(minimal);
        check(again && *again == *text, "the text reads back from a minimal reply");
    } else {
        check(valid_utf8(text.error().message), "the error is valid UTF-8");
        check(text.error().message.starts_with(claude ? "Claude" : "DeepSeek") ||
                  text.error().message.starts_with("Empty"),
              "the error names the provider");
    }

    const std::string decoded = quill::api::decode_body(response.body, content_type);
    check(valid_utf8(decoded), "a decoded body is valid UTF-8");
    return 0;
}
