/*
 * Builds the server-sent events of a streamed reply as plain strings that a scripted server can
 * send unchanged. A start followed by an end makes a whole reply; sending them apart, or the start
 * alone, lets a test pause or cut the stream midway.
 */
#pragma once

// Streamed Anthropic Messages replies, as raw HTTP for the loopback server.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quill::test {

// There is no Content-Length, so the body ends when the connection closes.
inline constexpr std::string_view STREAM_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

// dump() without indentation gives one line and escapes line breaks inside strings, so a single
// data field suffices. The blank line ends the event.
inline std::string claude_event(std::string_view type, const nlohmann::json& data) {
    return "event: " + std::string(type) + "\ndata: " + data.dump() + "\n\n";
}

// The opening events of a streamed Messages reply and one text delta per piece.
inline std::string claude_stream_start(const std::vector<std::string>& pieces) {
    // With no pieces, the text block is opened but receives no delta.
    std::string out(STREAM_HEAD);
    out += claude_event("message_start", {{"type", "message_start"}});
    out +=
        claude_event("content_block_start", {{"type", "content_block_start"},
                                             {"index", 0},
                                             {"content_block", {{"type", "text"}, {"text", ""}}}});
    for (const auto& piece : pieces)
        out += claude_event("content_block_delta",
                            {{"type", "content_block_delta"},
                             {"index", 0},
                             {"delta", {{"type", "text_delta"}, {"text", piece}}}});
    return out;
}

inline std::string claude_stream_end(std::string_view stop_reason = "end_turn") {
    return claude_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
           claude_event("message_delta",
                        {{"type", "message_delta"}, {"delta", {{"stop_reason", stop_reason}}}}) +
           claude_event("message_stop", {{"type", "message_stop"}});
}

// A whole streamed reply carrying `text`.
inline std::string claude_reply(std::string_view text) {
    return claude_stream_start({std::string(text)}) + claude_stream_end();
}

} // namespace quill::test
