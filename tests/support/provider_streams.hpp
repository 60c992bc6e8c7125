#pragma once

// The providers' streamed replies as they send them (event names, ids, pings, usage), written with
// LF line ends, and the whole replies that carry the same text.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quill::test::streams {

inline std::string json_text(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

inline std::string sse_event(std::string_view type, std::string_view data) {
    std::string out;
    if (!type.empty())
        out.append("event: ").append(type).append("\n");
    return out.append("data: ").append(data).append("\n\n");
}

// `text` is a JSON string, as sent.
inline std::string claude_delta_json(std::string_view text, int index = 0) {
    return sse_event("content_block_delta",
                     R"({"type":"content_block_delta","index":)" + std::to_string(index) +
                         R"(,"delta":{"type":"text_delta","text":)" + std::string(text) + "}}");
}

inline std::string claude_delta(std::string_view text, int index = 0) {
    return claude_delta_json(json_text(text), index);
}

inline std::string claude_head() {
    return sse_event(
               "message_start",
               R"({"type":"message_start","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-6","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"output_tokens":1}}})") +
           sse_event(
               "content_block_start",
               R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
}

inline std::string claude_tail(std::string_view stop_reason = "end_turn") {
    return sse_event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
           sse_event("message_delta",
                     R"({"type":"message_delta","delta":{"stop_reason":")" +
                         std::string(stop_reason) +
                         R"(","stop_sequence":null},"usage":{"output_tokens":15}})") +
           sse_event("message_stop", R"({"type":"message_stop"})");
}

inline const std::string CLAUDE_PING = sse_event("ping", R"({"type": "ping"})");

// A whole Messages stream whose text is the pieces joined, with a ping after every other piece.
inline std::string claude_stream(const std::vector<std::string>& pieces,
                                 std::string_view stop_reason = "end_turn") {
    std::string out = claude_head() + CLAUDE_PING;
    for (size_t i = 0; i < pieces.size(); ++i) {
        out += claude_delta(pieces[i]);
        if (i % 2 == 1)
            out += CLAUDE_PING;
    }
    return out + claude_tail(stop_reason);
}

// One chat.completion.chunk; `delta` and `finish_reason` are JSON.
inline std::string deepseek_chunk(std::string_view delta, std::string_view finish_reason = "null",
                                  std::string_view extra = "") {
    return sse_event(
        "",
        R"({"id":"5f2c0e1a-8d3b-4d6e-9a1c-2b7f3e4d5c6a","object":"chat.completion.chunk","created":1718345013,"model":"deepseek-chat","system_fingerprint":"fp_a49d71b8a1","choices":[{"index":0,"delta":)" +
            std::string(delta) + R"(,"logprobs":null,"finish_reason":)" +
            std::string(finish_reason) + "}]" + std::string(extra) + "}");
}

// `text` is a JSON string, as sent.
inline std::string deepseek_content_json(std::string_view text) {
    return deepseek_chunk(R"({"content":)" + std::string(text) + "}");
}

inline std::string deepseek_content(std::string_view text) {
    return deepseek_content_json(json_text(text));
}

inline const std::string DEEPSEEK_ROLE = deepseek_chunk(R"({"role":"assistant","content":""})");
inline const std::string DEEPSEEK_KEEP_ALIVE = ": keep-alive\n\n";
inline const std::string DEEPSEEK_DONE = "data: [DONE]\n\n";

inline std::string deepseek_last(std::string_view finish_reason = "stop") {
    // Built by appending: `"literal" + std::string(...)` trips GCC 12's -Wrestrict false positive
    // at -O3 (GCC bug 105329).
    std::string reason = "\"";
    reason.append(finish_reason).append("\"");
    return deepseek_chunk(
        R"({"content":""})", reason,
        R"(,"usage":{"prompt_tokens":12,"completion_tokens":9,"total_tokens":21})");
}

// A whole chat completions stream whose text is the pieces joined, with a keep-alive comment
// after the first piece.
inline std::string deepseek_stream(const std::vector<std::string>& pieces,
                                   std::string_view finish_reason = "stop") {
    std::string out = DEEPSEEK_ROLE;
    for (size_t i = 0; i < pieces.size(); ++i) {
        out += deepseek_content(pieces[i]);
        if (i == 0)
            out += DEEPSEEK_KEEP_ALIVE;
    }
    return out + deepseek_last(finish_reason) + DEEPSEEK_DONE;
}

// The same text as one whole JSON reply.
inline std::string claude_whole(std::string_view text, std::string_view stop_reason = "end_turn") {
    return R"({"id":"msg_01","type":"message","role":"assistant","content":[{"type":"text","text":)" +
           json_text(text) + R"(}],"stop_reason":")" + std::string(stop_reason) + R"("})";
}

inline std::string deepseek_whole(std::string_view text, std::string_view finish_reason = "stop") {
    return R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":)" +
           json_text(text) + R"(},"finish_reason":")" + std::string(finish_reason) + R"("}]})";
}

// Non-ASCII of every length: two-byte "é", four-byte "𝕏", an emoji with a skin-tone modifier;
// escapes and a line break that JSON carries.
inline const std::vector<std::string> RECORDED_PIECES = {
    "Caf", "\xC3\xA9 au", " lait \xF0\x9D\x95\x8F",
    " \xF0\x9F\x9A\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\n\n## Next \"quoted\" \\ end"};
inline const std::string RECORDED_TEXT =
    "Caf\xC3\xA9 au lait \xF0\x9D\x95\x8F \xF0\x9F\x9A\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n\n## "
    "Next \"quoted\" \\ end";

// The recorded streams carry the emoji piece as the JSON escapes of its UTF-16 surrogates.
inline const std::string ESCAPED_EMOJI = R"(" \ud83d\ude80\ud83d\udc4d\ud83c\udffd")";

inline std::string recorded_claude_stream() {
    return claude_head() + CLAUDE_PING + claude_delta(RECORDED_PIECES[0]) +
           claude_delta(RECORDED_PIECES[1]) + CLAUDE_PING + claude_delta(RECORDED_PIECES[2]) +
           claude_delta_json(ESCAPED_EMOJI) + claude_delta(RECORDED_PIECES[4]) + claude_tail();
}

inline std::string recorded_deepseek_stream() {
    return DEEPSEEK_ROLE + deepseek_content(RECORDED_PIECES[0]) + DEEPSEEK_KEEP_ALIVE +
           deepseek_content(RECORDED_PIECES[1]) + deepseek_content(RECORDED_PIECES[2]) +
           deepseek_content_json(ESCAPED_EMOJI) + deepseek_content(RECORDED_PIECES[4]) +
           deepseek_last() + DEEPSEEK_DONE;
}

// Every LF turned into `line_end`: the streams carry no other line break byte.
inline std::string with_line_ends(std::string_view text, std::string_view line_end) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += line_end;
        else
            out += c;
    }
    return out;
}

} // namespace quill::test::streams
