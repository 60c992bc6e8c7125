// Re-render and diff cost of one changed row in a list of 10,000 rows, against the first full
// render of the same tree. The model's posts carry a 5 KB body each and sit in one shared,
// immutable vector that a signal holds; rows receive a light record built from their post. A
// change replaces the whole vector with one whose one row's title differs (BM_OneRowChanged,
// goal: at most 2% of BM_FirstRender); BM_OneRowSignal changes a row's own signal instead. The
// host only counts edits and encodes them, so the figures are the C++ side alone.

#include "sample_post.hpp"
#include "ui/ui.hpp"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

using namespace quill::ui;

namespace {

constexpr int ROWS = 10'000;
constexpr std::size_t BODY_SIZE = 5 * 1024;
constexpr std::size_t CHANGED_ROW = ROWS / 2;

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
    Task<std::optional<std::string>> pick_folder(std::string, std::string) override {
        co_return std::nullopt;
    }
    void close_window() override {}
    quill::Result<void> open_uri(const std::string&) override { return {}; }
    std::size_t edits_ = 0;
    std::size_t bytes_ = 0;
};

// A post as the model holds it, body included.
struct Post {
    std::string file_name;
    std::string title;
    std::string date;
    std::string status;
    std::string body;
    bool operator==(const Post&) const = default;
};

using Posts = std::shared_ptr<const std::vector<Post>>;

// What a row shows: built from the post, so a row's properties never copy or compare the body.
struct RowInfo {
    std::string file_name;
    std::string title;
    std::string date;
    std::string status;
    bool operator==(const RowInfo&) const = default;
};

RowInfo row_info(const Post& post) {
    return RowInfo{post.file_name, post.title, post.date, post.status};
}

// Shaped like a post row: title, date, two buttons.
Node RowView(Scope&, RowInfo row, Signal<int> clicks) {
    return el("div", {cls("post-item"), on_click([=] { clicks.update([](int& n) { ++n; }); })},
              el("div", {cls("post-title")}, row.title),
              el("div", {cls("post-date")},
                 row.date + " · " + row.status + " · " + std::to_string(clicks.get())),
              el("div", {cls("post-actions")}, el("button", {cls("btn-small")}, "Publish"),
                 el("button", {cls("btn-small btn-danger")}, "✕")));
}

// Two versions of the posts that differ in one row's title, and the signal the list reads.
struct Model {
    Model() : posts(nullptr) {
        const std::string body = quill::bench::sample_post(BODY_SIZE);
        std::vector<Post> list;
        list.reserve(ROWS);
        for (int i = 0; i < ROWS; ++i) {
            list.push_back(Post{"post-" + std::to_string(i) + ".md", "Title " + std::to_string(i),
                                "2024-01-01", "draft", body});
            clicks.emplace_back(0);
        }
        auto changed = list;
        changed[CHANGED_ROW].title += " (edited)";
        first = std::make_shared<const std::vector<Post>>(std::move(list));
        second = std::make_shared<const std::vector<Post>>(std::move(changed));
        posts.set(first);
    }
    Posts first;
    Posts second;
    Signal<Posts> posts;
    std::vector<Signal<int>> clicks;
};

Model& model() {
    static Model m;
    return m;
}

Node List(Scope&, const Model* m) {
    const Posts& posts = m->posts.get();
    std::vector<Node> items;
    items.reserve(posts->size());
    for (std::size_t i = 0; i < posts->size(); ++i) {
        const Post& post = (*posts)[i];
        items.push_back(component(RowView, row_info(post), m->clicks[i]).key(post.file_name));
    }
    return el("div", {cls("panel panel-left")}, el("div", {cls("section-label")}, "Queue"),
              std::move(items));
}

void BM_FirstRender(benchmark::State& state) {
    Model& m = model();
    m.posts.set(m.first);
    std::size_t edits = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingHost host;
        {
            Runtime runtime(host);
            runtime.mount(component(List, static_cast<const Model*>(&m)));
            state.PauseTiming(); // tearing the tree down is not part of rendering it
        }
        state.ResumeTiming();
        edits = host.edits_;
        bytes = host.bytes_;
    }
    state.counters["edits"] = static_cast<double>(edits);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstRender)->Unit(benchmark::kMillisecond);

// The list's signal gets a new vector in which one row's title differs: the list renders again,
// every row compares its light record, one row renders, one text changes in the page.
void BM_OneRowChanged(benchmark::State& state) {
    Model& m = model();
    m.posts.set(m.first);
    CountingHost host;
    Runtime runtime(host);
    runtime.mount(component(List, static_cast<const Model*>(&m)));
    const auto renders_before = runtime.render_count();
    const std::size_t bytes_before = host.bytes_;
    bool changed = false;
    for (auto _ : state) {
        changed = !changed;
        const std::size_t edits_before = host.edits_;
        m.posts.set(changed ? m.second : m.first);
        runtime.flush();
        if (host.edits_ - edits_before != 1)
            state.SkipWithError("the flush touched more than the row's title");
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["renders_per_flush"] =
        static_cast<double>(runtime.render_count() - renders_before) / iterations;
    state.counters["bytes_per_flush"] =
        static_cast<double>(host.bytes_ - bytes_before) / iterations;
}
BENCHMARK(BM_OneRowChanged)->Unit(benchmark::kMicrosecond);

// A row's own signal changes: only that row renders; the list is not involved.
void BM_OneRowSignal(benchmark::State& state) {
    Model& m = model();
    m.posts.set(m.first);
    CountingHost host;
    Runtime runtime(host);
    runtime.mount(component(List, static_cast<const Model*>(&m)));
    const auto renders_before = runtime.render_count();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& signal = m.clicks[(i++ * 7919) % ROWS];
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
BENCHMARK(BM_OneRowSignal)->Unit(benchmark::kMicrosecond);

} // namespace
