// A streamed reply read from arbitrary bytes. The first byte picks the provider; the next two pick
// where the body is split in two; the rest is the body. However the body is cut into chunks, the
// events and the reply are the same; the text read so far always begins the final text; what
// comes out is valid UTF-8.
#include "api/reply_stream.hpp"
#include "api/sse.hpp"
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "state/file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using quill::valid_utf8;
using quill::fuzz::check;

namespace {

struct Read {
    quill::Result<quill::api::LlmReply> reply;
    // text() after each chunk, up to the first error.
    std::vector<std::string> texts;
};

Read read(quill::state::LlmProvider provider, const std::vector<std::string_view>& chunks) {
    quill::api::ReplyStream stream(provider);
    Read out{quill::api::LlmReply{}, {}};
    for (std::string_view chunk : chunks) {
        if (auto fed = stream.feed(chunk); !fed) {
            out.reply = quill::unexpected(fed.error());
            return out;
        }
        out.texts.push_back(stream.text());
    }
    out.reply = std::move(stream).finish();
    return out;
}

std::vector<quill::api::SseEvent> events(const std::vector<std::string_view>& chunks) {
    quill::api::SseParser parser;
    std::vector<quill::api::SseEvent> out;
    for (std::string_view chunk : chunks)
        for (auto& event : parser.feed(chunk))
            out.push_back(std::move(event));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const auto provider = (data[0] & 1) != 0 ? quill::state::LlmProvider::Claude
                                             : quill::state::LlmProvider::DeepSeek;
    const std::string_view body = quill::fuzz::text_of(data + 3, size - 3);
    const std::size_t at = body.empty() ? 0 : ((std::size_t{data[1]} << 8) | data[2]) % body.size();
    const std::vector<std::string_view> whole = {body};
    const std::vector<std::string_view> halves = {body.substr(0, at), body.substr(at)};
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < body.size(); ++i)
        bytes.push_back(body.substr(i, 1));

    const auto whole_events = events(whole);
    check(events(halves) == whole_events, "split in two, the body gives the same events");
    check(events(bytes) == whole_events, "byte by byte, the body gives the same events");

    const Read once = read(provider, whole);
    const Read split = read(provider, halves);
    const Read trickled = read(provider, bytes);
    check(split.reply == once.reply, "split in two, the body gives the same reply");
    check(trickled.reply == once.reply, "byte by byte, the body gives the same reply");

    if (once.reply) {
        check(valid_utf8(once.reply->text), "the text is valid UTF-8");
        for (const auto& text : trickled.texts)
            check(once.reply->text.starts_with(text), "the text so far begins the final text");
    } else {
        check(valid_utf8(once.reply.error().message), "the error is valid UTF-8");
    }
    return 0;
}
