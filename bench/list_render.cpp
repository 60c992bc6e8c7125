// The C++ side of the app's post list over 10,000 published and 100 queued posts, on the headless
// host (which applies each batch to its own document model at once): the first render, one
// queued post published (its file moved on disk, then the lists updated as Publish updates
// them), one row marked unsaved, and one character typed into the search field. Goal for the two
// one-row changes: at most 2% of the first render; for the character: well under the 50 ms a filter
// may take until painted. The search keys of all the rows folded at once (which the list does once
// after it is shown, ahead of the first keystroke) are timed too, against the same 50 ms.

#include "screens/list_family.hpp"
#include "screens/post_lists.hpp"
#include "screens/posts_reload.hpp"
#include "state/post_files.hpp"
#include "ui/testing/headless_host.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <memory>
#include <string>

using namespace quill;

namespace {

constexpr std::size_t PUBLISHED = 10'000;
constexpr std::size_t QUEUED = 100;

std::string numbered(const char* prefix, std::size_t i, const char* suffix) {
    std::string out = prefix;
    out += std::to_string(i);
    out += suffix;
    return out;
}

state::Post make_post(std::size_t i, const char* status) {
    state::Post p;
    p.file_name = numbered("2026-billet-", i, ".md");
    p.title = numbered("Carnet de route, les ponts de Lyon n\u00b0 ", i, "");
    p.date = "2025-08-29T00:00:00-00:00";
    p.lang = "fr";
    p.status = status;
    p.content = "---\ntitle: x\n---\n\nUn paragraphe.\n";
    return p;
}

state::ProjectPosts make_posts() {
    state::ProjectPosts posts;
    for (std::size_t i = 0; i < PUBLISHED; ++i)
        state::blog_list(posts, "fr", state::Section::Published)
            .push_back(make_post(i, "published"));
    for (std::size_t i = 0; i < QUEUED; ++i)
        state::blog_list(posts, "fr", state::Section::Queue)
            .push_back(make_post(PUBLISHED + i, "draft"));
    return posts;
}

struct Fixture {
    ui::HeadlessHost host;
    ui::Runtime runtime{host};
    screens::SharedState shared{ui::Signal(state::AppConfig{}),
                                ui::Signal(make_posts()),
                                ui::Signal(std::optional<state::Post>{}),
                                ui::Signal(false),
                                ui::Signal(false),
                                ui::Signal(screens::ContentMode::Blog),
                                ui::Signal(std::optional<state::LinkedInPost>{}),
                                ui::Signal(false)};
    screens::EditorModel model = screens::make_editor_model();

    void mount() {
        runtime.mount(ui::component(screens::PostLists, shared, screens::ContentMode::Blog, model,
                                    ui::TaskOwner{}));
    }
};

void BM_FirstRender(benchmark::State& state) {
    for (auto _ : state) {
        // Making the posts and tearing the list down are not rendering it.
        state.PauseTiming();
        auto f = std::make_unique<Fixture>();
        state.ResumeTiming();
        f->mount();
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstRender)->Unit(benchmark::kMillisecond);

// The blog's folder, written, and the lists read from it.
struct OnDisk {
    std::filesystem::path folder;
    state::ProjectConfig config;
    OnDisk() {
        gchar* made = g_dir_make_tmp("quill-list-render-XXXXXX", nullptr);
        folder = made;
        g_free(made);
        const state::ProjectPosts posts = make_posts();
        for (const auto& [dir, list] :
             {std::pair{"content/fr/queue", &state::blog_list(posts, "fr", state::Section::Queue)},
              std::pair{"content/fr/blog",
                        &state::blog_list(posts, "fr", state::Section::Published)}}) {
            std::filesystem::create_directories(folder / dir);
            for (const state::Post& post : *list)
                std::ofstream(folder / dir / post.file_name, std::ios::binary) << post.content;
        }
        config = state::ProjectConfig::load(folder.string());
    }
    ~OnDisk() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    OnDisk(const OnDisk&) = delete;
    OnDisk& operator=(const OnDisk&) = delete;
};

void BM_OnePostPublished(benchmark::State& state) {
    OnDisk disk;
    Fixture f;
    f.shared.posts.set(state::load_posts(disk.folder.string(), disk.config));
    f.mount();
    const std::string name =
        state::blog_list(f.shared.posts.peek(), "fr", state::Section::Queue)[1].file_name;
    const auto queued = disk.folder / "content/fr/queue" / name;
    const auto published = disk.folder / "content/fr/blog" / name;
    auto moved = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::rename(from, to);
        screens::reload_post(f.shared.posts, disk.folder.string(), disk.config, state::Family::Blog,
                             name);
        f.runtime.flush();
    };
    for (auto _ : state) {
        moved(queued, published);
        // Back in the queue for the next round: not a publication.
        state.PauseTiming();
        moved(published, queued);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnePostPublished)->Unit(benchmark::kMillisecond);

void BM_OneRowMarkedUnsaved(benchmark::State& state) {
    Fixture f;
    f.mount();
    const state::DraftKey key{
        "fr", state::Section::Queue,
        state::blog_list(f.shared.posts.peek(), "fr", state::Section::Queue)[2].file_name};
    bool marked = false;
    for (auto _ : state) {
        screens::Drafts drafts;
        if (!marked)
            drafts[key] = screens::Draft{};
        marked = !marked;
        f.model.drafts.set(std::move(drafts));
        f.runtime.flush();
    }
}
BENCHMARK(BM_OneRowMarkedUnsaved)->Unit(benchmark::kMillisecond);

void BM_OneCharacterTyped(benchmark::State& state) {
    Fixture f;
    f.mount();
    const ui::NodeId search = *f.host.query(".list-search");
    bool typed = false;
    for (auto _ : state) {
        (void)f.host.type(search, typed ? "" : "7");
        typed = !typed;
    }
}
BENCHMARK(BM_OneCharacterTyped)->Unit(benchmark::kMillisecond);

void BM_SearchKeysFolded(benchmark::State& state) {
    std::vector<screens::PostRow> rows;
    for (std::size_t i = 0; i < PUBLISHED + QUEUED; ++i) {
        const state::Post post = make_post(i, "published");
        rows.push_back({post.file_name, post.title, post.date});
    }
    for (auto _ : state) {
        screens::RowSearch search;
        search.prepare(rows);
        benchmark::DoNotOptimize(search);
    }
}
BENCHMARK(BM_SearchKeysFolded)->Unit(benchmark::kMillisecond);

} // namespace
