// A real WebKitGTK window for bench/list_paint.sh, not a Google Benchmark program: the script
// times what the page shows from the outside. It writes a blog of 10,000 published French posts
// and 100 queued ones into a temporary folder, reads it as the app does and mounts the app's own
// post list (blog family) over it, then, each once the page has settled, publishes one queued
// post (its file moved, then the lists updated as Publish updates them), marks one row unsaved
// and types one character into the search field. Publishing and marking run twelve times each (the
// publication undone, untimed, between rounds).
//
//   editor_window [list]
//
// The mode can also come from QUILL_BENCH_MODE, for launchers that pass no arguments. Marks, in
// microseconds of the monotonic clock, on stderr:
//   quill-bench-mount, quill-bench-mounted    around the mount call
//   quill-bench-applied                       every time the page has applied a batch
//   quill-first-paint                         (the host, with QUILL_REPORT_FIRST_PAINT)
//   quill-bench-<step> / -<step>-sent / -<step>-applied / -<step>-paint
//                                             a step's change, the batch it caused handed to the
//                                             page, the page applying it and the frame after that
//                                             batch's paint (the first round's come first), for
//                                             the steps "publish" (a queued post in view
//                                             published), "unsaved" (a draft for one row) and
//                                             "filter" (one character typed into the search)
//   quill-bench-filter-received               the search's input event reaching C++
//   quill-bench-page-<step> <µs>              the page's time on the step's batch: applying it,
//                                             then the style and layout it causes ("mount": the
//                                             first render's); the mean of the rounds
//   quill-bench-cpp-<step> <µs>               the step's start to its batch handed to the page,
//                                             the mean of the rounds
//   quill-bench-done                          all steps measured
// With QUILL_BENCH_METER it prints the running byte counts of page messages and edit batches after
// every batch: "quill-bench-bytes <up bytes> <messages> <down bytes> <batches>".

#include "screens/editor_model.hpp"
#include "screens/post_lists.hpp"
#include "screens/posts_reload.hpp"
#include "screens/shared_state.hpp"
#include "screens/stylesheet.hpp"
#include "state/post_files.hpp"
#include "ui/ui.hpp"
#include "ui/webview_host.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace quill;
using namespace quill::ui;

namespace {

constexpr int PUBLISHED = 10'000;
constexpr int QUEUED = 100;
constexpr std::string_view MODE_VARIABLE = "QUILL_BENCH_MODE";
constexpr std::string_view METER_VARIABLE = "QUILL_BENCH_METER";
// The page has just loaded; a moment later it is idle, so the mount is all it works on.
constexpr guint SETTLE_MS = 300;
// A step starts once the runtime has had nothing to render nor in flight for this long (the
// page's view reports after a paint may bring one more batch).
constexpr gint64 QUIET_US = 600'000;
constexpr std::string_view TYPED = "7";

// Two animation frames: the first runs before the paint of the applied edits, the second after
// it (the host's first-paint mark waits the same way).
constexpr std::string_view WAIT_TWO_FRAMES =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";

// Times the page's work on each batch: applying it and the style and layout it causes, which the
// frame would otherwise do (flushed here so that it is counted with its batch).
constexpr std::string_view TIME_PAGE_WORK =
    "const inner = window.__quill;"
    "window.__quillBenchTimes = [];"
    "window.__quill = Object.freeze({moveRegion: inner.moveRegion, apply(batch) {"
    "  const start = performance.now();"
    "  inner.apply(batch);"
    "  void document.body.offsetHeight;"
    "  window.__quillBenchTimes.push(performance.now() - start);"
    "}});";
constexpr std::string_view PAGE_TIMES = "return window.__quillBenchTimes;";

// Types into the search field as the user would: the page's own listener reports the input.
constexpr std::string_view TYPE_IN_SEARCH =
    "const field = document.querySelector('.list-search');"
    "field.focus();"
    "field.value += typed;"
    "field.dispatchEvent(new InputEvent('input', {bubbles: true, data: typed,"
    " inputType: 'insertText'}));";

std::string stamp() {
    return std::to_string(g_get_monotonic_time());
}

void mark(std::string_view name) {
    std::fprintf(stderr, "%.*s %s\n", static_cast<int>(name.size()), name.data(), stamp().c_str());
    std::fflush(stderr);
}

// "quill-bench-<step><suffix>".
void mark_step(std::string_view step, std::string_view suffix) {
    std::string name = "quill-bench-";
    name += step;
    name += suffix;
    mark(name);
}

// --- Posts shaped like a real blog's: dated file names, French titles of varied length.

std::string two_digits(unsigned v) {
    std::string out = v < 10 ? "0" : "";
    out += std::to_string(v);
    return out;
}

// `days_back` days before 2026-12-16 (after it when negative: queued posts).
std::string date_before(int days_back) {
    GDate* date = g_date_new_dmy(16, G_DATE_DECEMBER, 2026);
    if (days_back >= 0)
        g_date_subtract_days(date, static_cast<guint>(days_back));
    else
        g_date_add_days(date, static_cast<guint>(-days_back));
    std::string out = std::to_string(g_date_get_year(date));
    out += '-';
    out += two_digits(g_date_get_month(date));
    out += '-';
    out += two_digits(g_date_get_day(date));
    g_date_free(date);
    return out;
}

constexpr std::array<std::string_view, 12> OPENINGS = {"Carnet de route",
                                                       "Notes de lecture",
                                                       "Pourquoi j\u2019ai quitté",
                                                       "Ce que j\u2019ai appris de",
                                                       "Retour sur",
                                                       "Petit guide de",
                                                       "Lettre ouverte sur",
                                                       "Une semaine avec",
                                                       "Éloge de",
                                                       "Trois idées sur",
                                                       "Journal d\u2019atelier",
                                                       "Réflexions sur"};
constexpr std::array<std::string_view, 16> SUBJECTS = {
    "la typographie",        "les ponts de Lyon",
    "l\u2019écriture lente", "Rust et C++",
    "les jardins partagés",  "la photographie argentique",
    "un clavier mécanique",  "la cuisine de saison",
    "les trains de nuit",    "l\u2019été à Marseille",
    "le café filtre",        "les bibliothèques municipales",
    "la revue de code",      "un vieux vélo",
    "les cartes anciennes",  "la musique baroque"};

state::Post make_post(int n, std::string date, std::string status) {
    std::string title(OPENINGS[static_cast<std::size_t>(n) % OPENINGS.size()]);
    title += ' ';
    title += SUBJECTS[static_cast<std::size_t>(n / 7) % SUBJECTS.size()];
    title += ", n° ";
    title += std::to_string(n + 1);
    std::string file_name = date + "-billet-" + std::to_string(n + 1) + ".md";
    std::string content = "---\ntitle: \"";
    content += title;
    content += "\"\ndate: ";
    content += date;
    content += "\nlang: fr\n---\n";
    const std::size_t body_offset = content.size();
    content += "Premier paragraphe du billet, assez long pour ressembler à un vrai texte. ";
    content += "Un second paragraphe suit, avec un lien et une image.\n";
    return state::Post{.file_name = std::move(file_name),
                       .title = std::move(title),
                       .description = "Un billet de la série.",
                       .date = std::move(date),
                       .lang = "fr",
                       .status = std::move(status),
                       .content = std::move(content),
                       .body_offset = body_offset,
                       .social = std::nullopt};
}

void write_post(const std::filesystem::path& dir, const state::Post& post) {
    std::ofstream out(dir / post.file_name, std::ios::binary);
    out << post.content;
}

// The blog's folder, written: a post every day or two, and the queue.
void write_project(const std::filesystem::path& folder) {
    const auto queue = folder / "content/fr/queue";
    const auto blog = folder / "content/fr/blog";
    std::filesystem::create_directories(queue);
    std::filesystem::create_directories(blog);
    for (int i = 0; i < PUBLISHED; ++i)
        write_post(blog, make_post(i, date_before(3 * i / 2 + 7), "published"));
    for (int i = 0; i < QUEUED; ++i)
        write_post(queue, make_post(PUBLISHED + i, date_before(-i), "queued"));
}

// --- The host between the runtime and the window: counts bytes and marks the paint of the batch
// a step caused.

class MeteredHost final : public Host, private HostClient {
  public:
    MeteredHost(Host& inner, bool meter) : inner_(inner), meter_(meter) { inner_.set_client(this); }
    ~MeteredHost() override { inner_.set_client(nullptr); }
    MeteredHost(const MeteredHost&) = delete;
    MeteredHost& operator=(const MeteredHost&) = delete;

    // The next batch belongs to step `name`: its acknowledgement and the frame after its paint
    // are marked.
    void arm(std::string name) {
        armed_ = std::move(name);
        armed_at_ = g_get_monotonic_time();
        in_step_.clear();
    }
    // The step's paint has been marked.
    bool step_painted() const { return armed_.empty() && in_step_.empty() && paint_.done(); }
    // An input event from the page is the step's start on the C++ side.
    void watch_input(bool on) { watch_input_ = on; }

    // The next batch is the first render's.
    void arm_mount() { batch_of_["mount"] = {applied_}; }

    // Prints, for each step, the mean over its repetitions of the page's time on its batch and
    // of the C++ time from its start to that batch handed to the page; then marks the end.
    Task<void> report_page_times() {
        auto times =
            co_await inner_.evaluate_json(std::string(PAGE_TIMES), nlohmann::json::object());
        if (!times || !times->is_array()) {
            std::fprintf(stderr, "quill-bench-error no page times\n");
            co_return;
        }
        // The page's clock counts whole milliseconds: the mean of repeated steps is finer.
        for (const auto& [step, indices] : batch_of_) {
            double ms = 0;
            for (std::size_t index : indices)
                ms += index < times->size() ? (*times)[index].get<double>() : 0;
            std::fprintf(stderr, "quill-bench-page-%s %lld\n", step.c_str(),
                         static_cast<long long>(ms * 1000 / static_cast<double>(indices.size())));
        }
        for (const auto& [step, spans] : cpp_us_) {
            gint64 total = 0;
            for (gint64 us : spans)
                total += us;
            std::fprintf(stderr, "quill-bench-cpp-%s %lld\n", step.c_str(),
                         static_cast<long long>(total / static_cast<gint64>(spans.size())));
        }
        mark("quill-bench-done");
    }

    void apply(const std::vector<Edit>& edits) override {
        if (meter_) {
            down_bytes_ += edits_to_text(edits).size();
            ++batches_;
        }
        if (!armed_.empty()) {
            mark_step(armed_, "-sent");
            batch_of_[armed_].push_back(applied_);
            cpp_us_[armed_].push_back(g_get_monotonic_time() - armed_at_);
        }
        ++applied_;
        inner_.apply(edits);
        if (!armed_.empty()) {
            in_step_ = std::exchange(armed_, {});
            paint_ = start(mark_paint(in_step_));
        }
    }
    void restart_page() override { inner_.restart_page(); }
    Task<quill::Result<nlohmann::json>> evaluate_json(std::string body,
                                                      nlohmann::json arguments) override {
        return inner_.evaluate_json(std::move(body), std::move(arguments));
    }
    Task<std::optional<std::string>> pick_folder(std::string title,
                                                 std::string start_folder) override {
        return inner_.pick_folder(std::move(title), std::move(start_folder));
    }
    void close_window() override { inner_.close_window(); }
    quill::Result<void> open_uri(const std::string& uri) override { return inner_.open_uri(uri); }

  private:
    Task<void> mark_paint(std::string step) {
        auto wait = inner_.evaluate_json(std::string(WAIT_TWO_FRAMES), nlohmann::json::object());
        auto waited = co_await std::move(wait);
        if (!waited)
            std::fprintf(stderr, "quill-bench-error %s\n", waited.error().message.c_str());
        mark_step(step, "-paint");
        in_step_.clear();
    }

    void page_message(std::string_view message) override {
        if (meter_) {
            up_bytes_ += message.size();
            ++messages_;
        }
        if (watch_input_ && message.find("\"type\":\"input\"") != std::string_view::npos) {
            watch_input_ = false;
            mark("quill-bench-filter-received");
        }
        deliver(message);
    }
    void batch_applied(bool ok) override {
        if (meter_) {
            std::fprintf(stderr, "quill-bench-bytes %zu %zu %zu %zu\n", up_bytes_, messages_,
                         down_bytes_, batches_);
        }
        mark("quill-bench-applied");
        if (!in_step_.empty() && !applied_marked_for_.contains(in_step_)) {
            applied_marked_for_.insert(in_step_);
            mark_step(in_step_, "-applied");
        }
        acknowledge(ok);
    }
    void page_restarted() override { restarted(); }

    Host& inner_;
    bool meter_;
    std::size_t up_bytes_ = 0;
    std::size_t messages_ = 0;
    std::size_t down_bytes_ = 0;
    std::size_t batches_ = 0;
    std::string armed_;
    std::string in_step_;
    std::set<std::string> applied_marked_for_;
    RunningTask paint_;
    bool watch_input_ = false;
    // Batches handed to the page so far, and the place of each step's among them.
    std::size_t applied_ = 0;
    gint64 armed_at_ = 0;
    std::map<std::string, std::vector<std::size_t>> batch_of_;
    std::map<std::string, std::vector<gint64>> cpp_us_;
    RunningTask report_;

  public:
    void report() { report_ = start(report_page_times()); }
};

// Laid out as the app's blog screen: the list (its own left panel), editor, preview.
Node Bench(Scope& s, screens::SharedState app, screens::EditorModel model) {
    return fragment(
        el("style", {}, quill::embedded::stylesheet_css),
        el("div", {cls("layout")},
           el("div", {cls("panels")},
              component(screens::PostLists, app, screens::ContentMode::Blog, model, s.task_owner())
                  .key("post-list"),
              el("div", {cls("panel panel-center")}).key("center"),
              el("div", {cls("panel panel-right")}).key("preview"))));
}

screens::SharedState make_shared_state(state::ProjectPosts posts) {
    return screens::SharedState{
        .config = Signal<state::AppConfig>(state::AppConfig{}),
        .posts = Signal<state::ProjectPosts>(std::move(posts)),
        .selected_post = Signal<std::optional<state::Post>>(std::nullopt),
        .edit_mode = Signal<bool>(false),
        .show_settings = Signal<bool>(false),
        .content_mode = Signal<screens::ContentMode>(screens::ContentMode::Blog),
        .selected_linkedin_post = Signal<std::optional<state::LinkedInPost>>(std::nullopt),
        .light_mode = Signal<bool>(false)};
}

// Each one-row step runs this many times, each time with the page settled: the page's clock counts
// whole milliseconds, and their mean is finer.
constexpr int REPEATS = 12;

std::filesystem::path make_folder() {
    gchar* made = g_dir_make_tmp("quill-list-bench-XXXXXX", nullptr);
    std::filesystem::path folder = made != nullptr ? made : "";
    g_free(made);
    return folder;
}

state::AppConfig config_for(const std::filesystem::path& folder) {
    state::AppConfig config;
    config.project_path = folder.string();
    return config;
}

struct App {
    WebViewHost window;
    MeteredHost host;
    Runtime runtime;
    std::filesystem::path folder;
    state::ProjectConfig project;
    screens::SharedState shared;
    screens::EditorModel model;
    guint timer = 0;
    std::vector<std::function<void(App&)>> steps = all_steps();
    std::size_t next_step = 0;
    std::string published_name;
    gint64 quiet_since = 0;

    explicit App(bool meter)
        : window(WindowSettings{.title = "Inkharbor bench",
                                .width = 1280,
                                .height = 800,
                                .min_width = 900,
                                .min_height = 600}),
          host(window, meter), runtime(host), folder(make_folder()),
          project((write_project(folder), state::ProjectConfig::load(folder.string()))),
          shared(make_shared_state(state::load_posts(folder.string(), project))),
          model(screens::make_editor_model()) {
        shared.config.set(config_for(folder));
    }
    ~App() {
        if (timer != 0)
            g_source_remove(timer);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void start() { timer = g_timeout_add(10, &App::wait_for_page, this); }

    static gboolean wait_for_page(gpointer data) {
        auto* app = static_cast<App*>(data);
        if (!app->window.page_ready())
            return G_SOURCE_CONTINUE;
        app->runtime.run_script(std::string(TIME_PAGE_WORK), nlohmann::json::object());
        app->timer = g_timeout_add(SETTLE_MS, &App::mount_list, app);
        return G_SOURCE_REMOVE;
    }

    static gboolean mount_list(gpointer data) {
        auto* app = static_cast<App*>(data);
        app->host.arm_mount();
        mark("quill-bench-mount");
        app->runtime.mount(component(Bench, app->shared, app->model));
        mark("quill-bench-mounted");
        app->timer = g_timeout_add(10, &App::run_steps, app);
        return G_SOURCE_REMOVE;
    }

    // Starts the next step once the previous one has painted and the page has been quiet a while.
    static gboolean run_steps(gpointer data) {
        auto* app = static_cast<App*>(data);
        const gint64 now = g_get_monotonic_time();
        if (!app->runtime.settled() || !app->host.step_painted()) {
            app->quiet_since = 0;
            return G_SOURCE_CONTINUE;
        }
        if (app->quiet_since == 0)
            app->quiet_since = now;
        if (now - app->quiet_since < QUIET_US)
            return G_SOURCE_CONTINUE;
        app->quiet_since = 0;
        if (app->next_step == app->steps.size()) {
            app->host.report();
            app->timer = 0;
            return G_SOURCE_REMOVE;
        }
        app->steps[app->next_step++](*app);
        return G_SOURCE_CONTINUE;
    }

    static std::vector<std::function<void(App&)>> all_steps() {
        std::vector<std::function<void(App&)>> out;
        for (int i = 0; i < REPEATS; ++i) {
            out.push_back([](App& app) { app.publish_one(true); });
            out.push_back([](App& app) { app.publish_one(false); });
        }
        for (int i = 0; i < REPEATS; ++i)
            out.push_back([i](App& app) { app.mark_one_unsaved(static_cast<std::size_t>(2 + i)); });
        out.push_back([](App& app) { app.type_in_search(); });
        return out;
    }

    // A queued post in view published: its file moves (the file work of Publish, not timed),
    // then the lists take the change as Publish has them take it. Undone untimed (`forth`
    // false) for the next round.
    void publish_one(bool forth) {
        if (published_name.empty())
            published_name =
                state::blog_list(shared.posts.peek(), "fr", state::Section::Queue)[1].file_name;
        const std::string& name = published_name;
        const auto queued = folder / "content/fr/queue" / name;
        const auto published = folder / "content/fr/blog" / name;
        std::filesystem::rename(forth ? queued : published, forth ? published : queued);
        if (forth) {
            host.arm("publish");
            mark("quill-bench-publish");
        }
        screens::reload_post(shared.posts, folder.string(), project, state::Family::Blog, name);
    }

    // The editor holds unsaved text for a row in view (a new one each round): it gets its marker.
    void mark_one_unsaved(std::size_t row) {
        const state::Post& post =
            state::blog_list(shared.posts.peek(), "fr", state::Section::Queue)[row];
        screens::Drafts drafts = model.drafts.peek();
        drafts[state::DraftKey{"fr", state::Section::Queue, post.file_name}] =
            screens::Draft{.text = post.content + "Une phrase de plus.\n",
                           .base = post.content,
                           .taken_at = 0,
                           .restored = false,
                           .conflict = false,
                           .conflict_digest = {}};
        host.arm("unsaved");
        mark("quill-bench-unsaved");
        model.drafts.set(std::move(drafts));
    }

    void type_in_search() {
        host.arm("filter");
        host.watch_input(true);
        mark("quill-bench-filter");
        runtime.run_script(std::string(TYPE_IN_SEARCH), {{"typed", std::string(TYPED)}});
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* from_env = g_getenv(std::string(MODE_VARIABLE).c_str());
    const std::string_view name = argc > 1 ? argv[1] : from_env ? from_env : "";
    if (!name.empty() && name != "list") {
        std::fprintf(stderr, "usage: editor_window [list]\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);
    App app(g_getenv(std::string(METER_VARIABLE).c_str()) != nullptr);
    app.start();
    app.window.run();
    return 0;
}
