// The C++ side of one keystroke in the source editor at 100 KB: the editor's one-character splice
// applied to the file text, the preview rendered again, the change of its markup cut down to one
// splice, and that splice encoded for the page. BM_Md4cRenderOnly is the Markdown render of the
// same post alone, the floor: the keystroke's goal is at most 1.5x of it. The rest of a real
// keystroke (components re-rendered, the tree diffed) is not here. BM_KeystrokeTableRow types
// in the middle of a table row of 200 KB (a short header, then one body row of many cells).

#include "sample_post.hpp"
#include "screens/markdown.hpp"
#include "ui/edits.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace quill::ui;

namespace {

constexpr std::size_t POST_SIZE = 100 * 1024;
constexpr NodeId PREVIEW_NODE = 42;

// The middle of a prose paragraph, as a UTF-16 offset: where the page would report the key.
std::size_t middle_caret(const std::string& post) {
    constexpr std::string_view ANCHOR = "pour le rythme";
    const std::size_t at = post.find(ANCHOR, post.size() / 2);
    if (at == std::string::npos)
        std::abort();
    return utf16_length(std::string_view(post).substr(0, at + ANCHOR.size()));
}

std::string preview(const std::string& text) {
    return quill::screens::render_markdown(quill::screens::markdown_source(text), {});
}

void type_and_erase(benchmark::State& state, std::string text, std::size_t caret) {
    std::size_t length = utf16_length(text);
    std::string html = preview(text);
    // Typing and rubbing out by turns keeps the post at its size however long the loop runs.
    const std::vector<Splice> typed{{caret, 0, "x"}};
    const std::vector<Splice> erased{{caret, 1, ""}};
    bool type = true;
    std::size_t bytes = 0;
    for (auto _ : state) {
        length += type ? 1 : -1;
        if (!apply_utf16_splices(text, type ? typed : erased, length)) {
            state.SkipWithError("the splice did not fit");
            break;
        }
        type = !type;
        std::string next = preview(text);
        const Edit splice = html_splice(PREVIEW_NODE, html, next);
        const std::string message = edits_to_text({splice});
        bytes += message.size();
        benchmark::DoNotOptimize(message.data());
        html = std::move(next);
    }
    state.counters["message_bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_Keystroke(benchmark::State& state) {
    std::string text = quill::bench::sample_post(POST_SIZE);
    const std::size_t caret = middle_caret(text);
    type_and_erase(state, std::move(text), caret);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeTableRow(benchmark::State& state) {
    constexpr std::size_t ROW_SIZE = 200 * 1024;
    std::string text = "| a | b | c |\n|---|---|---|\n";
    while (text.size() < ROW_SIZE)
        text += "| 1 ";
    text += "|\n";
    const std::size_t caret = utf16_length(text) / 2;
    type_and_erase(state, std::move(text), caret);
}
BENCHMARK(BM_KeystrokeTableRow)->Unit(benchmark::kMillisecond);

void BM_Md4cRenderOnly(benchmark::State& state) {
    const std::string source =
        quill::screens::markdown_source(quill::bench::sample_post(POST_SIZE));
    for (auto _ : state) {
        std::string html = quill::screens::render_markdown(source, {});
        benchmark::DoNotOptimize(html.data());
    }
}
BENCHMARK(BM_Md4cRenderOnly)->Unit(benchmark::kMicrosecond);

} // namespace
