// The blog preview's Markdown step on a 100 KB post: the front-matter cut and the render, the
// work done at every keystroke in the editor. The reference figure for the keystroke goal.

#include "screens/markdown.hpp"

#include "sample_post.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void BM_RenderPost(benchmark::State& state) {
    const std::string post = quill::bench::sample_post();
    for (auto _ : state) {
        std::string html =
            quill::screens::render_markdown(quill::screens::markdown_source(post), {});
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(post.size()));
}
BENCHMARK(BM_RenderPost)->Unit(benchmark::kMicrosecond);

} // namespace
