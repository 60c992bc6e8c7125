// Re-render and diff cost of one changed row in a list of 10,000 rows, against the first full
// render of the same tree. The host only counts edits, so both figures are the C++ side alone.

#include "ui/ui.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace quill::ui;

namespace {

constexpr int ROWS = 10'000;

// Counts edits and encodes them as the WebKit host would; the page answers at once.
class CountingHost final : public Host {
  public:
    void apply(const std::vector<Edit>& edits) override {
        edits_ += edits.size();
        bytes_ += edits_to_text(edits).size();
        acknowledge(true);
    }
    void restart_page() override {}
    Task<quill::Result<nlohmann::json>> evaluate_json(std::string, nlohmann::json) override {
        co_return nlohmann::json();
    }
    Task<std::optional<std::string>> pick_folder(std::string) override { co_return std::nullopt; }
    std::size_t edits_ = 0;
    std::size_t bytes_ = 0;
};

struct Row {
    std::string file_name;
    std::string title;
    std::string date;
    bool operator==(const Row&) const = default;
};

// Shaped like a post row: title, date, two buttons.
Node RowView(Scope&, Row row, Signal<int> clicks) {
    return el("div", {cls("post-item"), on_click([=] { clicks.update([](int& n) { ++n; }); })},
              el("div", {cls("post-title")}, row.title),
              el("div", {cls("post-date")}, row.date + " · " + std::to_string(clicks.get())),
              el("div", {cls("post-actions")}, el("button", {cls("btn-small")}, "Publish"),
                 el("button", {cls("btn-small btn-danger")}, "✕")));
}

struct Model {
    Model() {
        for (int i = 0; i < ROWS; ++i) {
            rows.push_back(Row{"post-" + std::to_string(i) + ".md", "Title " + std::to_string(i),
                               "2024-01-01"});
            clicks.emplace_back(0);
        }
    }
    std::vector<Row> rows;
    std::vector<Signal<int>> clicks;
};

const Model& model() {
    static const Model m;
    return m;
}

Node List(Scope&, const Model* m) {
    std::vector<Node> items;
    items.reserve(m->rows.size());
    for (std::size_t i = 0; i < m->rows.size(); ++i)
        items.push_back(component(RowView, m->rows[i], m->clicks[i]).key(m->rows[i].file_name));
    return el("div", {cls("panel panel-left")}, el("div", {cls("section-label")}, "Queue"),
              std::move(items));
}

void BM_FirstRender(benchmark::State& state) {
    const Model* m = &model();
    std::size_t edits = 0;
    for (auto _ : state) {
        CountingHost host;
        {
            Runtime runtime(host);
            runtime.mount(component(List, m));
            state.PauseTiming(); // tearing the tree down is not part of rendering it
        }
        state.ResumeTiming();
        edits = host.edits_;
    }
    state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_FirstRender)->Unit(benchmark::kMillisecond);

void BM_OneRowChanged(benchmark::State& state) {
    const Model* m = &model();
    CountingHost host;
    Runtime runtime(host);
    runtime.mount(component(List, m));
    const auto renders_before = runtime.render_count();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& signal = m->clicks[(i++ * 7919) % ROWS];
        const std::size_t edits_before = host.edits_;
        signal.set(signal.peek() + 1);
        runtime.flush();
        if (host.edits_ - edits_before != 1)
            state.SkipWithError("the flush touched more than the row's text");
    }
    state.counters["renders_per_flush"] =
        static_cast<double>(runtime.render_count() - renders_before) /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneRowChanged)->Unit(benchmark::kMicrosecond);

} // namespace
