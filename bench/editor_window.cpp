// A real WebKitGTK window for the window benchmarks, not a Google Benchmark program: scripts drive
// it from the outside and time what the page shows.
//
//   editor_window [editor]  a controlled textarea holding a ~100 KB post and its Markdown preview,
//                           re-rendered at every keystroke (bench/editor_burst.sh types into it)
//   editor_window editor-cv the same with `content-visibility: auto` on the preview's blocks
//   editor_window editor-blocks  the preview as one element per top-level Markdown block, each
//                           with its own inner HTML, so a keystroke re-sends one block only
//   editor_window list      10,000 keyed post rows, mounted once the page has loaded
//   editor_window list-cv   the same rows with `content-visibility: auto`
//                           (bench/list_paint.sh times both from mount to first paint)
//
// The mode can also come from QUILL_BENCH_MODE, for launchers that pass no arguments. In the list
// modes the program prints "quill-bench-mount <µs>" and "quill-bench-mounted <µs>" (monotonic
// clock) around the mount and "quill-bench-applied <µs>" when the page has applied the batch;
// with QUILL_REPORT_FIRST_PAINT the host then prints its paint mark.
// With QUILL_BENCH_METER it prints the running byte counts of page messages and edit batches after
// every batch: "quill-bench-bytes <up bytes> <messages> <down bytes> <batches>".

#include "sample_post.hpp"
#include "screens/markdown.hpp"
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

constexpr std::size_t POST_SIZE = 100 * 1024;
constexpr int ROWS = 10'000;
constexpr std::string_view MODE_VARIABLE = "QUILL_BENCH_MODE";
constexpr std::string_view METER_VARIABLE = "QUILL_BENCH_METER";
// The page has just loaded; a moment later it is idle, so the mount is all it works on.
constexpr guint SETTLE_MS = 300;

// Rows out of view skip style, layout and paint until they scroll in; the size stands in for a
// row's height meanwhile, so the scroll bar stays right.
constexpr std::string_view CONTENT_VISIBILITY_CSS =
    ".post-item { content-visibility: auto; contain-intrinsic-size: auto 64px; }";

// Blocks of the preview out of view skip layout, which editing in the field forces at every key.
constexpr std::string_view PREVIEW_CONTENT_VISIBILITY_CSS =
    ".blog-content > * { content-visibility: auto; contain-intrinsic-size: auto 3em; }";

// The blocks' wrappers leave the preview's layout as it was.
constexpr std::string_view BLOCKS_CSS = ".md-block { display: contents; }";

enum class Mode { Editor, EditorContentVisibility, EditorBlocks, List, ListContentVisibility };

std::optional<Mode> parse_mode(std::string_view name) {
    if (name.empty() || name == "editor")
        return Mode::Editor;
    if (name == "editor-cv")
        return Mode::EditorContentVisibility;
    if (name == "editor-blocks")
        return Mode::EditorBlocks;
    if (name == "list")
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
    MeteredHost(Host& inner, bool meter, bool stamp_acks)
        : inner_(inner), meter_(meter), stamp_acks_(stamp_acks) {
        inner_.set_client(this);
    }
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
        if (stamp_acks_)
            std::fprintf(stderr, "quill-bench-applied %s\n", stamp().c_str());
        std::fflush(stderr);
        acknowledge(ok);
    }
    void page_restarted() override { restarted(); }

    Host& inner_;
    bool meter_;
    bool stamp_acks_;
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

// The Markdown cut at its top-level blocks: at blank lines outside fenced code, unless the next
// line is indented (it continues a list). Good enough for the sample post, whose blocks render
// alone as they do together (no reference links, no loose lists).
std::vector<std::string_view> markdown_blocks(std::string_view text) {
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    bool fenced = false;
    bool after_blank = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
        if (after_blank && !blank && !fenced && line[0] != ' ' && line[0] != '\t' && at > start) {
            blocks.push_back(text.substr(start, at - start));
            start = at;
        }
        if (line.starts_with("```") || line.starts_with("~~~"))
            fenced = !fenced;
        after_blank = blank;
        at = end + 1;
    }
    if (start < text.size())
        blocks.push_back(text.substr(start));
    return blocks;
}

Node Preview(std::string_view text, Mode mode) {
    const std::string source = quill::screens::markdown_source(text);
    if (mode != Mode::EditorBlocks)
        return el("div",
                  {cls("blog-content"), inner_html(quill::screens::render_markdown(source))});
    std::vector<Node> blocks;
    for (std::string_view block : markdown_blocks(source))
        blocks.push_back(
            el("div", {cls("md-block"), inner_html(quill::screens::render_markdown(block))}));
    return el("div", {cls("blog-content")}, std::move(blocks));
}

// The controlled field and the preview of what it holds, both redrawn at every keystroke.
Node Editor(Scope& s, std::string initial, Mode mode) {
    auto text = s.use_signal(std::move(initial));
    const std::string& content = text.get();
    return fragment(
        el("style", {}, quill::embedded::stylesheet_css),
        el("style", {},
           mode == Mode::EditorContentVisibility ? PREVIEW_CONTENT_VISIBILITY_CSS
           : mode == Mode::EditorBlocks          ? BLOCKS_CSS
                                                 : ""),
        Layout(none(),
               el("div", {cls("editor-wrap")},
                  el("textarea", {cls("md-editor"), attr("spellcheck", "false"), value(content),
                                  on_input([=](const std::string& v) { text.set(v); })})),
               Preview(content, mode)));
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
          host(window, meter, m == Mode::List || m == Mode::ListContentVisibility), runtime(host) {}
    ~App() {
        if (timer != 0)
            g_source_remove(timer);
    }

    void start() {
        if (mode != Mode::List && mode != Mode::ListContentVisibility) {
            runtime.mount(component(Editor, quill::bench::sample_post(POST_SIZE), mode));
            return;
        }
        timer = g_timeout_add(10, &App::wait_for_page, this);
    }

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
        std::fprintf(stderr,
                     "usage: editor_window [editor|editor-cv|editor-blocks|list|list-cv]\n");
        return 2;
    }
    gtk_init(nullptr, nullptr);
    App app(*mode, g_getenv(std::string(METER_VARIABLE).c_str()) != nullptr);
    app.start();
    app.window.run();
    return 0;
}
