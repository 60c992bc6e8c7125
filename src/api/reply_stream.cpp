/*
 * Collects a streamed model reply into one text and the way it ended. feed() passes raw bytes to
 * the SSE parser and gives each completed event to take(), which picks the reader for the
 * provider. Both readers append to text_ and record has_text_, stop_reason_ and ended_ across
 * calls, so one object serves one reply. finish() comes last: it flushes the parser, judges the
 * reply by those fields and moves the text out.
 */
#include "api/reply_stream.hpp"

#include <nlohmann/json.hpp>

namespace quill::api {

namespace {

using nlohmann::json;

constexpr std::string_view CLAUDE_LENGTH_STOP = "max_tokens";
constexpr std::string_view DEEPSEEK_LENGTH_STOP = "length";
constexpr std::string_view DEEPSEEK_DONE = "[DONE]";

std::string provider_text(state::LlmProvider provider) {
    return std::string(state::provider_name(provider));
}

// With exceptions off, bad JSON comes back as a discarded value; the catch is for what can still
// be thrown, such as a failed allocation. Both end as nullopt.
std::optional<json> parse_json(std::string_view data) {
    json parsed;
    try {
        parsed = json::parse(data, nullptr, /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// Null for a non-object as well as for a missing key, so callers can walk down nested data without
// testing types. The pointer points into `node` and lives no longer than it.
const json* member(const json& node, std::string_view key) {
    if (!node.is_object())
        return nullptr;
    const auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

std::string string_member(const json& node, std::string_view key) {
    const json* value = member(node, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// An error object ({"type": ..., "message": ...}) as "<Provider> error <type>: <message>", in the
// form of the errors sent before the stream.
Error stream_error(state::LlmProvider provider, const json* error) {
    // "type" wins over "code"; a code that is not a string is dumped, so {"code": 402, "message":
    // "x"} gives "... error 402: x". A null `error` gives "in stream" and an empty message.
    std::string kind = error ? string_member(*error, "type") : std::string();
    if (kind.empty() && error)
        if (const json* code = member(*error, "code"))
            kind = code->is_string() ? code->get<std::string>() : code->dump();
    const std::string message = error ? string_member(*error, "message") : std::string();
    return Error{provider_text(provider) + " error " + (kind.empty() ? "in stream" : kind) + ": " +
                 message};
}

} // namespace

Result<void> ReplyStream::feed(std::string_view bytes) {
    for (const SseEvent& event : parser_.feed(bytes)) {
        if (ended_)
            break;
        // Returning here drops the later events of this chunk, while text_ keeps what earlier
        // events added.
        if (auto taken = take(event); !taken)
            return taken;
    }
    return {};
}

Result<void> ReplyStream::take(const SseEvent& event) {
    return provider_ == state::LlmProvider::Claude ? take_claude(event) : take_deepseek(event);
}

Result<void> ReplyStream::take_claude(const SseEvent& event) {
    const auto data = parse_json(event.data);
    if (!data)
        return fail(provider_text(provider_) + " parse failed");
    // The event line names the event; its data repeats the name as "type".
    const std::string type = event.type.empty() ? string_member(*data, "type") : event.type;
    if (type == "error")
        return unexpected(stream_error(provider_, member(*data, "error")));
    const json* index = member(*data, "index");
    // A missing index counts as block 0; blocks with a higher index are ignored.
    const bool first_block = !index || (index->is_number_integer() && index->get<long>() == 0);
    if (type == "content_block_start" && first_block) {
        const json* block = member(*data, "content_block");
        // When the first block is of another type, has_text_ stays false, its deltas are skipped
        // and finish() reports an empty response.
        has_text_ = block && string_member(*block, "type") == "text";
        if (has_text_)
            text_ += string_member(*block, "text");
    } else if (type == "content_block_delta" && first_block && has_text_) {
        const json* delta = member(*data, "delta");
        if (delta && string_member(*delta, "type") == "text_delta")
            text_ += string_member(*delta, "text");
    } else if (type == "message_delta") {
        // The stop reason comes in an event before message_stop, so it is kept until finish(). A
        // null one leaves the earlier value alone.
        if (const json* delta = member(*data, "delta"))
            if (const json* reason = member(*delta, "stop_reason"); reason && reason->is_string())
                stop_reason_ = reason->get<std::string>();
    } else if (type == "message_stop") {
        ended_ = true;
    }
    // message_start, content_block_stop, ping and types added later carry nothing we read.
    return {};
}

Result<void> ReplyStream::take_deepseek(const SseEvent& event) {
    // Compared before parsing, because the marker is not valid JSON and would be taken for a parse
    // failure.
    if (event.data == DEEPSEEK_DONE) {
        ended_ = true;
        return {};
    }
    const auto data = parse_json(event.data);
    if (!data)
        return fail(provider_text(provider_) + " parse failed");
    if (const json* error = member(*data, "error"))
        return unexpected(stream_error(provider_, error));
    const json* choices = member(*data, "choices");
    // A chunk without choices is skipped, not treated as an error.
    if (!choices || !choices->is_array() || choices->empty())
        return {};
    const json& choice = choices->front();
    if (const json* delta = member(choice, "delta"))
        if (const json* content = member(*delta, "content"); content && content->is_string()) {
            text_ += content->get<std::string>();
            has_text_ = true;
        }
    if (const json* reason = member(choice, "finish_reason"); reason && reason->is_string())
        stop_reason_ = reason->get<std::string>();
    return {};
}

Result<LlmReply> ReplyStream::finish() && {
    // A last event not followed by its blank line still counts, unless the body stopped inside
    // its data: that is a cut stream, not a provider sending bad JSON.
    if (!ended_)
        for (const SseEvent& event : parser_.feed("\n\n")) {
            if (ended_)
                break;
            if (auto taken = take(event); !taken) {
                // The flushed event failed. Data that does not parse means the body stopped inside
                // it, so the loop ends and the cut-off error below is returned; data that parses
                // carries a real provider error, which is passed on.
                if (!parse_json(event.data))
                    break;
                return unexpected(std::move(taken).error());
            }
        }
    // Tested before the text, so a partial text without its end marker is never returned as a
    // reply.
    if (!ended_)
        return fail(provider_text(provider_) + " reply was cut off");
    if (!has_text_)
        return fail("Empty " + provider_text(provider_) + " response");
    const std::string_view length_stop =
        provider_ == state::LlmProvider::Claude ? CLAUDE_LENGTH_STOP : DEEPSEEK_LENGTH_STOP;
    // An unset stop_reason_ compares unequal to the limit, so a missing or other reason gives
    // Complete.
    return LlmReply{std::move(text_),
                    stop_reason_ == length_stop ? ReplyEnd::LengthLimit : ReplyEnd::Complete};
}

} // namespace quill::api
