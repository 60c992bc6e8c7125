// A real WebKitGTK window for bench/list_paint.sh, not a Google Benchmark program: the script
// times what the page shows from the outside. (The editor's benchmarks drive the app itself.)
//
//   editor_window [list]    10,000 keyed post rows, mounted once the page has loaded
//   editor_window list-cv   the same rows with `content-visibility: auto`
//
// The mode can also come from QUILL_BENCH_MODE, for launchers that pass no arguments. The program
// prints "quill-bench-mount <µs>" and "quill-bench-mounted <µs>" (monotonic clock) around the
// mount and "quill-bench-applied <µs>" when the page has applied the batch; with
// QUILL_REPORT_FIRST_PAINT the host then prints its paint mark.
// With QUILL_BENCH_METER it prints the running byte counts of page messages and edit batches after
// every batch: "quill-bench-bytes <up bytes> <messages> <down bytes> <batches>".

#include "screens/stylesheet.hpp"
#include "ui/ui.hpp"
#include "ui/webview_host.hpp"

#include <cstdio>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace quill::ui;

namespace {

constexpr int ROWS = 10'000;
constexpr std::string_view MODE_VARIABLE = "QUILL_BENCH_MODE";
constexpr std::string_view METER_VARIABLE = "QUILL_BENCH_METER";
// The page has just loaded; a moment later it is idle, so the mount is all it works on.
constexpr guint SETTLE_MS = 300;

// Rows out of view skip style, layout and paint until they scroll in; the size stands in for a
// row's height meanwhile, so the scroll bar stays right.
constexpr std::string_view CONTENT_VISIBILITY_CSS =
    ".post-item { content-visibility: auto; contain-intrinsic-size: auto 64px; }";

enum class Mode { List, ListContentVisibility };

std::optional<Mode> parse_mode(std::string_view name) {
    if (name.empty() || name == "list")
        return Mode::List;
    if (name == "list-cv")
        return Mode::ListContentVisibility;
    return std::nullopt;
}

std::string stamp() {
    return std::to_string(g_get_monotonic_time());
}

// Passes everything through to the window's host and counts the bytes each way: page messages
// as posted, edit batches as the host encodes them (encoding a second time, so only on demand).
class MeteredHost final : public Host, private HostClient {
  public:
    MeteredHost(Host& inner, bool meter) : inner_(inner), meter_(meter) { inner_.set_client(this); }
    ~MeteredHost() override { inner_.set_client(nullptr); }
    MeteredHost(const MeteredHost&) = delete;
    MeteredHost& operator=(const MeteredHost&) = delete;

    void apply(const std::vector<Edit>& edits) override {
        if (meter_) {
            down_bytes_ += edits_to_text(edits).size();
            ++batches_;
        }
        inner_.apply(edits);
    }
    void restart_page() override { inner_.restart_page(); }
    Task<quill::Result<nlohmann::json>> evaluate_json(std::string body,
                                                      nlohmann::json arguments) override {
        return inner_.evaluate_json(std::move(body), std::move(arguments));
    }
    Task<std::optional<std::string>> pick_folder(std::string title) override {
        return inner_.pick_folder(std::move(title));
    }
    void close_window() override { inner_.close_window(); }
    quill::Result<void> open_uri(const std::string& uri) override { return inner_.open_uri(uri); }

  private:
    void page_message(std::string_view message) override {
        if (meter_) {
            up_bytes_ += message.size();
            ++messages_;
        }
        deliver(message);
    }
    void batch_applied(bool ok) override {
        if (meter_) {
            std::fprintf(stderr, "quill-bench-bytes %zu %zu %zu %zu\n", up_bytes_, messages_,
                         down_bytes_, batches_);
        }
        std::fprintf(stderr, "quill-bench-applied %s\n", stamp().c_str());
        std::fflush(stderr);
        acknowledge(ok);
    }
    void page_restarted() override { restarted(); }

    Host& inner_;
    bool meter_;
    std::size_t up_bytes_ = 0;
    std::size_t messages_ = 0;
    std::size_t down_bytes_ = 0;
    std::size_t batches_ = 0;
};

// Laid out as the app's blog screen: list, editor, preview.
Node Layout(Node left, Node center, Node right) {
    return el("div", {cls("layout")},
              el("div", {cls("panels")}, el("div", {cls("panel panel-left")}, std::move(left)),
                 el("div", {cls("panel panel-center")}, std::move(center)),
                 el("div", {cls("panel panel-right")}, std::move(right))));
}

struct RowInfo {
    std::string file_name;
    std::string title;
    std::string date;
    std::string status;
    bool operator==(const RowInfo&) const = default;
};

// Shaped like a post row: title, date, two buttons.
Node PostRow(Scope&, RowInfo row) {
    return el("div", {cls("post-item")}, el("div", {cls("post-item-title")}, row.title),
              el("div", {cls("post-item-date")}, row.date + " · " + row.status),
              el("div", {cls("post-item-actions")}, el("button", {cls("btn-small")}, "Publish"),
                 el("button", {cls("btn-small btn-danger")}, "✕")));
}

Node PostList(Scope&, bool content_visibility) {
    std::vector<Node> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        RowInfo row{"post-" + std::to_string(i) + ".md",
                    "Title of the post number " + std::to_string(i), "2024-06-30",
                    i % 3 == 0 ? "published" : "draft"};
        std::string key = row.file_name;
        rows.push_back(component(PostRow, std::move(row)).key(std::move(key)));
    }
    return fragment(el("style", {}, quill::embedded::stylesheet_css),
                    el("style", {}, content_visibility ? CONTENT_VISIBILITY_CSS : ""),
                    Layout(fragment(el("div", {cls("section-label")}, "Queue"), std::move(rows)),
                           none(), none()));
}

struct App {
    Mode mode;
    WebViewHost window;
    MeteredHost host;
    Runtime runtime;
    guint timer = 0;

    App(Mode m, bool meter)
        : mode(m), window(WindowSettings{.title = "Inkharbor bench",
                                         .width = 1280,
                                         .height = 800,
                                         .min_width = 900,
                                         .min_height = 600}),
          host(window, meter), runtime(host) {}
    ~App() {
        if (timer != 0)
            g_source_remove(timer);
    }

    void start() { timer = g_timeout_add(10, &App::wait_for_page, this); }

    static gboolean wait_for_page(gpointer data) {
        auto* app = static_cast<App*>(data);
        if (!app->window.page_ready())
            return G_SOURCE_CONTINUE;
        app->timer = g_timeout_add(SETTLE_MS, &App::mount_list, app);
        return G_SOURCE_REMOVE;
    }

    static gboolean mount_list(gpointer data) {
        auto* app = static_cast<App*>(data);
        app->timer = 0;
        std::fprintf(stderr, "quill-bench-mount %s\n", stamp().c_str());
        app->runtime.mount(component(PostList, app->mode == Mode::ListContentVisibility));
        std::fprintf(stderr, "quill-bench-mounted %s\n", stamp().c_str());
        std::fflush(stderr);
        return G_SOURCE_REMOVE;
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* from_env = g_getenv(std::string(MODE_VARIABLE).c_str());
    const std::string_view name = argc > 1 ? argv[1] : from_env ? from_env : "";
    const auto mode = parse_mode(name);
    if (!mode) {
        std::fprintf(stderr, "usage: editor_window [list|list-cv]\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);
    App app(*mode, g_getenv(std::string(METER_VARIABLE).c_str()) != nullptr);
    app.start();
    app.window.run();
    return 0;
}
