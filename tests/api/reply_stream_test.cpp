/*
 * Checks that decoding a streamed reply depends neither on its line ends nor on how the network
 * cuts it into chunks. deliveries() turns one body into many chunk lists; parse() runs them
 * through the event parser alone, and decode() runs them through a ReplyStream for one provider.
 * Tables hold the inputs with the events, text or error expected from them. The recorded streams
 * are also compared with the text read from the same reply in its unstreamed form, so both ways of
 * reading must agree.
 */
#include "api/http_client.hpp"
#include "api/llm_client.hpp"
#include "api/reply_stream.hpp"
#include "api/sse.hpp"
#include "support/provider_streams.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill;
using api::LlmReply;
using api::ReplyEnd;
using api::SseEvent;
using state::LlmProvider;
using namespace quill::test;
using namespace quill::test::streams;

namespace {

using Chunks = std::vector<std::string>;

// The ways a body can arrive: whole, one byte at a time, and (unless `every_split` is false) in
// two chunks split at every byte.
std::vector<std::pair<std::string, Chunks>> deliveries(const std::string& bytes,
                                                       bool every_split = true) {
    // For "abc" this gives four deliveries: abc, a|bc, ab|c and a|b|c. An empty body gives two
    // that differ: one empty chunk, and no chunk at all.
    std::vector<std::pair<std::string, Chunks>> out;
    out.push_back({"whole", {bytes}});
    // Starts at 1 and stops before the size, so neither half is ever empty.
    for (size_t at = 1; every_split && at < bytes.size(); ++at)
        out.push_back({"split at " + std::to_string(at), {bytes.substr(0, at), bytes.substr(at)}});
    Chunks single;
    for (char c : bytes)
        single.emplace_back(1, c);
    out.push_back({"byte by byte", std::move(single)});
    return out;
}

// The tests compare these names to choose which combinations to run, so renaming one here would
// silently change the coverage.
const std::vector<std::pair<std::string, std::string>> LINE_ENDS = {
    {"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};

// ---- The event parser

std::vector<SseEvent> parse(const Chunks& chunks) {
    // A new parser for each delivery, since it carries unfinished lines and events from one feed
    // to the next. An event still open after the last chunk is not returned, which
    // UnfinishedEventHeldBack relies on.
    api::SseParser parser;
    std::vector<SseEvent> events;
    for (const auto& chunk : chunks)
        for (auto& event : parser.feed(chunk))
            events.push_back(std::move(event));
    return events;
}

// An expected event is its type followed by its data; the type is empty when the input names none.
struct ParseCase {
    std::string name;
    std::string input;
    std::vector<SseEvent> events;
    // Written with LF only, and also checked with CRLF and CR line ends.
    bool any_line_end = true;
};

// One space after the colon is dropped, so "data:  c" gives " c", and a bare "data" adds an empty
// line: together DataLinesJoined yields "a\nb\n c\n". CR LF is one line end but LF CR is two. In
// "data: a\r\r\n" the first CR ends the data line and the CR LF after it is the blank line that
// dispatches the event.
const std::vector<ParseCase> PARSE_CASES = {
    {"TypedEvent", "event: ping\ndata: {}\n\n", {{"ping", "{}"}}},
    {"DataLinesJoined", "data: a\ndata:b\ndata:  c\ndata\n\n", {{"", "a\nb\n c\n"}}},
    {"ColonsInTheValueKept", "data: {\"a\":\"b:c\"}\n\n", {{"", "{\"a\":\"b:c\"}"}}},
    {"CommentsDropped", ": keep-alive\n\n:\ndata: x\n: between\ndata: y\n\n", {{"", "x\ny"}}},
    {"EventWithoutDataNotDispatched", "event: lonely\n\ndata: y\n\n", {{"", "y"}}},
    {"TypeDoesNotCarryOver", "event: a\ndata: 1\n\ndata: 2\n\n", {{"a", "1"}, {"", "2"}}},
    {"LastTypeWins", "event: a\nevent: b\ndata: x\n\n", {{"b", "x"}}},
    {"OtherFieldsIgnored", "id: 7\nretry: 100\nData: no\nevent: t\ndata: z\n\n", {{"t", "z"}}},
    {"UnfinishedEventHeldBack", "data: a\n\ndata: b\n", {{"", "a"}}},
    {"BlankLinesAlone", "\n\n\n", {}},
    {"NonAsciiBytesUntouched",
     "data: \xC3\xA9\xF0\x9D\x95\x8F\xFF\n\n",
     {{"", "\xC3\xA9\xF0\x9D\x95\x8F\xFF"}}},
    {"LfThenCrIsTwoLineEnds", "data: a\n\rdata: b\r\r", {{"", "a"}, {"", "b"}}, false},
    {"MixedLineEnds", "event: e\r\ndata: 1\rdata: 2\n\r\n", {{"e", "1\n2"}}, false},
    {"CrCrLfIsAnEmptyLine", "data: a\r\r\ndata: b\r\n\r\n", {{"", "a"}, {"", "b"}}, false},
};

TEST(SseParser, EventsDoNotDependOnLineEndsOrChunking) {
    for (const auto& c : PARSE_CASES) {
        for (const auto& [end_name, end] : LINE_ENDS) {
            // Inputs that mix their own line ends would lose their point if converted, so they run
            // once, unchanged, instead of three times.
            if (!c.any_line_end && end_name != "LF")
                continue;
            const std::string input = c.any_line_end ? with_line_ends(c.input, end) : c.input;
            // The splits include one between CR and LF. The parser must remember the CR across
            // feeds, or the LF would count as a second line end and dispatch an event too early.
            for (const auto& [how, chunks] : deliveries(input)) {
                // Many combinations share one assertion, so the trace is what tells which case,
                // line end and split failed.
                SCOPED_TRACE(c.name + ", " + end_name + ", " + how);
                ASSERT_EQ(parse(chunks), c.events);
            }
        }
    }
}

// ---- The decoders

Result<LlmReply> decode(LlmProvider provider, const Chunks& chunks,
                        const std::function<void(const std::string&)>& on_text = {}) {
    // Follows the order a caller needs: feed chunks as they come, stop at the first error, then
    // finish. Errors from either step come back the same way, so the tables need not say which one
    // reported them.
    api::ReplyStream reply(provider);
    for (const auto& chunk : chunks) {
        if (auto fed = reply.feed(chunk); !fed)
            return quill::unexpected(fed.error());
        // An empty function converts to false, so callers that only want the result can leave it
        // out. Otherwise it sees all the text gathered so far, not just the part added by this
        // chunk.
        if (on_text)
            on_text(reply.text());
    }
    // Finishing consumes the stream, hence the move. Only here can a cut-off reply be noticed,
    // because during feeding more bytes might still follow.
    return std::move(reply).finish();
}

std::string name_of(LlmProvider provider) {
    return provider == LlmProvider::Claude ? "Claude" : "DeepSeek";
}

// What reading the same reply whole gives.
std::string whole_text(LlmProvider provider, const std::string& json) {
    const api::HttpResponse response{200, "application/json", json, true};
    auto text = provider == LlmProvider::Claude ? api::claude_reply_text(response)
                                                : api::deepseek_reply_text(response);
    // ASSERT needs a function returning void, so this records the failure and goes on. The
    // fallback text then makes the caller's comparison fail too, instead of reading a missing
    // value.
    EXPECT_TRUE(text.has_value());
    return text.value_or("<error>");
}

TEST(ReplyStream, RecordedStreamsGiveTheWholeReplysText) {
    const struct {
        LlmProvider provider;
        std::string stream;
        std::string whole;
    } streams[] = {
        {LlmProvider::Claude, recorded_claude_stream(), claude_whole(RECORDED_TEXT)},
        {LlmProvider::DeepSeek, recorded_deepseek_stream(), deepseek_whole(RECORDED_TEXT)},
    };
    for (const auto& s : streams) {
        // Establishes first that the unstreamed reply gives RECORDED_TEXT, so the comparisons
        // below really measure the stream against it.
        ASSERT_EQ(whole_text(s.provider, s.whole), RECORDED_TEXT);
        for (const auto& [end_name, end] : LINE_ENDS) {
            // CR alone is the parser's concern: whole and byte by byte are enough here.
            for (const auto& [how, chunks] :
                 deliveries(with_line_ends(s.stream, end), end_name != "CR")) {
                SCOPED_TRACE(name_of(s.provider) + ", " + end_name + ", " + how);
                // The text so far only ever grows, and always begins the final text.
                std::string last;
                bool prefixes = true;
                // An ASSERT in here would leave only the lambda, so the outcome is gathered in a
                // flag and asserted after decoding.
                auto reply = decode(s.provider, chunks, [&](const std::string& text) {
                    // Once false, the flag stays false. "Hal" after "Ha" passes; "Ha" after "Hal"
                    // fails the first test, and text that departs from the recorded one fails the
                    // second.
                    prefixes =
                        prefixes && text.starts_with(last) && RECORDED_TEXT.starts_with(text);
                    last = text;
                });
                ASSERT_TRUE(reply.has_value()) << reply.error().message;
                // Also requires the end to be Complete, so a full text with a wrong ending does
                // not pass.
                ASSERT_EQ(*reply, (LlmReply{RECORDED_TEXT, ReplyEnd::Complete}));
                ASSERT_TRUE(prefixes);
            }
        }
    }
}

// One row serves both outcomes: ok decides whether expected is the reply's text or the error
// message, and end matters only for a success.
struct DecodeCase {
    std::string name;
    LlmProvider provider;
    std::string stream;
    // The reply's text, or the error's message.
    bool ok;
    std::string expected;
    ReplyEnd end = ReplyEnd::Complete;
};

// Used under its own event name, without one, and after the end of a message, where it must no
// longer count.
const std::string OVERLOADED =
    R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";

// Built in a function because the rows are put together from the stream helpers and reuse the
// shared openings below.
std::vector<DecodeCase> decode_cases() {
    const auto C = LlmProvider::Claude;
    const auto D = LlmProvider::DeepSeek;
    // Both openings already carry the text "Hal", so the failing rows built on them show that an
    // error or a cut wins over partial text.
    const std::string claude_start = claude_head() + claude_delta("Hal");
    const std::string deepseek_start = DEEPSEEK_ROLE + deepseek_content("Hal");
    const std::string message_stop = sse_event("message_stop", R"({"type":"message_stop"})");
    // A Claude reply is whole only after message_stop, a DeepSeek one only after [DONE]; a finish
    // reason alone is still a cut. That last event may lack its blank line, but JSON broken off by
    // the end of the stream is reported as a cut, not as a parse failure. Only the first content
    // block supplies text: a thinking block first gives an empty-response error even if text
    // follows, while an empty text block is a valid empty reply. Whatever comes after the end
    // marker is ignored, even data that is not JSON.
    return {
        {"MaxTokensIsLengthLimit", C, claude_stream({"Half a sen"}, "max_tokens"), true,
         "Half a sen", ReplyEnd::LengthLimit},
        {"StopSequenceIsComplete", C, claude_stream({"Done"}, "stop_sequence"), true, "Done"},
        {"MidStreamErrorEvent", C, claude_start + sse_event("error", OVERLOADED), false,
         "Claude error overloaded_error: Overloaded"},
        {"ErrorNamedOnlyInItsData", C, claude_start + sse_event("", OVERLOADED), false,
         "Claude error overloaded_error: Overloaded"},
        {"CutBeforeMessageStop", C,
         claude_start +
             sse_event("content_block_stop", R"({"type":"content_block_stop","index":0})"),
         false, "Claude reply was cut off"},
        {"CutInsideAnEvent", C, claude_start + "event: content_block_delta\ndata: {\"type\":\"cont",
         false, "Claude reply was cut off"},
        {"NothingAtAll", C, "", false, "Claude reply was cut off"},
        {"LastEventWithoutItsBlankLine", C,
         claude_stream({"ok"}).substr(0, claude_stream({"ok"}).size() - 2), true, "ok"},
        {"ThinkingBlockFirst", C,
         claude_head().substr(0, claude_head().find("event: content_block_start")) +
             sse_event(
                 "content_block_start",
                 R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})") +
             sse_event(
                 "content_block_delta",
                 R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Hmm"}})") +
             sse_event("content_block_stop", R"({"type":"content_block_stop","index":0})") +
             sse_event(
                 "content_block_start",
                 R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})") +
             claude_delta("late", 1) + claude_tail(),
         false, "Empty Claude response"},
        {"NoContentBlock", C,
         claude_head().substr(0, claude_head().find("event: content_block_start")) +
             sse_event("message_delta",
                       R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})") +
             message_stop,
         false, "Empty Claude response"},
        {"EmptyTextBlock", C, claude_stream({}), true, ""},
        {"OnlyTheFirstBlockCounts", C,
         claude_head() + claude_delta("first") +
             sse_event(
                 "content_block_start",
                 R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":"x"}})") +
             claude_delta("second", 1) + claude_tail(),
         true, "first"},
        {"UnknownEventsAndDeltasIgnored", C,
         claude_head() + claude_delta("a") +
             sse_event(
                 "content_block_delta",
                 R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","text":"NO","citation":{}}})") +
             sse_event("message_annotation", R"({"type":"message_annotation","text":"NO"})") +
             sse_event("", R"({"type":"future_event","index":0,"delta":{"text":"NO"}})") +
             claude_delta("b") + claude_tail(),
         true, "ab"},
        {"EventsAfterMessageStopIgnored", C,
         claude_stream({"kept"}) + claude_delta("late") + sse_event("error", OVERLOADED) +
             "data: not json\n\n",
         true, "kept"},
        {"DataNotJson", C,
         claude_start + "event: content_block_delta\ndata: {oops\n\n" + claude_tail(), false,
         "Claude parse failed"},

        {"LengthFinishIsLengthLimit", D, deepseek_stream({"Half a sen"}, "length"), true,
         "Half a sen", ReplyEnd::LengthLimit},
        {"MidStreamErrorChunk", D,
         deepseek_start +
             sse_event(
                 "", R"({"error":{"message":"Server busy","type":"server_error","code":"busy"}})"),
         false, "DeepSeek error server_error: Server busy"},
        {"CutBeforeDone", D, deepseek_start + deepseek_last(), false, "DeepSeek reply was cut off"},
        {"CutInsideAChunk", D, deepseek_start + "data: {\"id\":\"5f", false,
         "DeepSeek reply was cut off"},
        {"DoneWithoutItsBlankLine", D, deepseek_start + deepseek_last() + "data: [DONE]", true,
         "Hal"},
        {"NoContentEver", D,
         deepseek_chunk(R"({"role":"assistant","content":null})") +
             deepseek_chunk("{}", "\"stop\"") + DEEPSEEK_DONE,
         false, "Empty DeepSeek response"},
        {"ReasoningAndUsageChunksIgnored", D,
         DEEPSEEK_ROLE + deepseek_chunk(R"({"reasoning_content":"NO"})") + deepseek_content("yes") +
             deepseek_last() + sse_event("", R"({"choices":[],"usage":{"total_tokens":3}})") +
             DEEPSEEK_DONE,
         true, "yes"},
        {"ChunksAfterDoneIgnored", D,
         deepseek_stream({"kept"}) + deepseek_content("late") + "data: not json\n\n", true, "kept"},
        {"DataNotJson", D, deepseek_start + "data: {oops\n\n" + deepseek_last() + DEEPSEEK_DONE,
         false, "DeepSeek parse failed"},
    };
}

// Runs the table through the same deliveries, so an error must carry the same message wherever the
// bytes were cut.
TEST(ReplyStream, EndsErrorsAndIgnoredEventsWhateverTheChunking) {
    for (const auto& c : decode_cases()) {
        for (const auto& [end_name, end] : LINE_ENDS) {
            // Every split once; the recorded streams show the other line ends split anywhere.
            for (const auto& [how, chunks] :
                 deliveries(with_line_ends(c.stream, end), end_name == "LF")) {
                // The provider belongs in the trace because both have a case named DataNotJson.
                SCOPED_TRACE(name_of(c.provider) + " " + c.name + ", " + end_name + ", " + how);
                const auto reply = decode(c.provider, chunks);
                if (c.ok) {
                    // Has to be a fatal check, since the next line reads the value; the failing
                    // branch guards its error in the same way.
                    ASSERT_TRUE(reply.has_value()) << reply.error().message;
                    ASSERT_EQ(*reply, (LlmReply{c.expected, c.end}));
                } else {
                    // If a reply that should fail succeeds, its text is printed to show how far
                    // decoding got.
                    ASSERT_FALSE(reply.has_value()) << reply->text;
                    ASSERT_EQ(reply.error().message, c.expected);
                }
            }
        }
    }
}

} // namespace
