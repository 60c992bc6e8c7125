// The blog preview's Markdown step on a 100 KB post: the front-matter cut and the render, the
// work done at every keystroke in the editor. The reference figure for the keystroke goal.
// BM_RenderTable renders one wide table of the given size (one header row, its delimiter and a
// body row, each as long as a third of it), BM_RenderTallTable a table of rows of 100 one-letter
// cells, the widest a row renders in full: the time of both must grow linearly with the size.

#include "screens/markdown.hpp"

#include "sample_post.hpp"

#include <benchmark/benchmark.h>
#include <cstddef>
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

std::string wide_table(std::size_t size) {
    const std::size_t cells = size / 3 / 4;
    std::string header, delimiter, body;
    for (std::size_t i = 0; i < cells; ++i) {
        header += "| h ";
        delimiter += "|---";
        body += "| 1 ";
    }
    return header + "|\n" + delimiter + "|\n" + body + "|\n";
}

void BM_RenderTable(benchmark::State& state) {
    const std::string table = wide_table(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        std::string html = quill::screens::render_markdown(table, {});
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(table.size()));
}
BENCHMARK(BM_RenderTable)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RenderTallTable(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1024;
    std::string row;
    for (int i = 0; i < 100; ++i)
        row += "|a";
    row += "|\n";
    std::string table = row;
    for (int i = 0; i < 100; ++i)
        table += "|-";
    table += "|\n";
    while (table.size() < size)
        table += row;
    for (auto _ : state) {
        std::string html = quill::screens::render_markdown(table, {});
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(table.size()));
}
BENCHMARK(BM_RenderTallTable)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
