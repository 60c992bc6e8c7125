#include "screens/preview_panel.hpp"

#include "async/worker.hpp"
#include "screens/markdown.hpp"
#include "screens/post_markup.hpp"
#include "screens/preview_links.hpp"
#include "screens/screen_parts.hpp"
#include "screens/social_text.hpp"
#include "screens/translation_job.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quill::screens {

using state::AppConfig;
using state::Post;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

// A link's status floats over the top of the preview, so that it moves none of the post.
ui::Node floating_status(const std::string& message) {
    if (message.empty())
        return ui::none();
    return el("div", {cls("preview-status-float")}, status_line(message));
}

// A post's text from this size on renders on a worker thread, the preview saying it is behind
// until the newest text is drawn: its render may take longer than a keystroke can wait (a 200 KB
// post of small table cells takes 80 ms). Shorter ones render at once, in the keystroke.
constexpr std::size_t LONG_POST_BYTES = 256 * 1024;

// The markup of a long post's text as it was at one version of the editor's text.
struct LongRender {
    std::optional<state::DraftKey> post;
    std::uint64_t version = 0;
    MarkdownExtensions extensions;
    std::string html;
    // The version tells the texts apart; the markup need not be compared.
    bool operator==(const LongRender& other) const {
        return post == other.post && version == other.version && extensions == other.extensions;
    }
};

std::optional<ui::Node> social_section(const state::SocialPosts& social, Signal<std::string> copied,
                                       ui::Runtime* runtime) {
    const std::string which = copied.get();
    auto copy = [=](std::string text, const char* marker) {
        return [=] {
            copy_to_clipboard(*runtime, text);
            copied.set(marker);
        };
    };
    return el("div", {cls("social-section")}, el("h3", {cls("social-heading")}, "Social Posts"),
              social_card("social-icon", "in", "LinkedIn", which == "linkedin",
                          copy(social_plain_text(social.linkedin), "linkedin"),
                          linkedin_card_text(social.linkedin)),
              social_card("social-icon social-icon-x", "\U0001D54F", "X / Twitter",
                          which == "twitter", copy(social.twitter, "twitter"),
                          x_card_text(social.twitter)));
}

// The post's HTML, isolated from the app's page; `doc` names the post (or its folder) for its
// images, and a click on a link hands its address to `follow` (the page itself scrolls to an
// anchor of the post, such as a footnote).
ui::Node rendered_html(std::string html, const std::string& doc,
                       std::function<void(const std::string&)> follow) {
    return el("div", {cls("preview-content blog-content"), ui::attr("data-isolated", ""),
                      ui::attr("data-media-doc", doc),
                      ui::on("click",
                             [follow = std::move(follow)](ui::Event& e) {
                                 if (!e.href.empty())
                                     follow(e.href);
                             }),
                      ui::inner_html(confine_post_markup(html))});
}

ui::Node rendered(const std::string& markdown, MarkdownExtensions extensions,
                  const std::string& doc, std::function<void(const std::string&)> follow) {
    return rendered_html(render_markdown(markdown_source(markdown), extensions), doc,
                         std::move(follow));
}

// Renders the editor's text on a worker thread until what was drawn is its newest text, long or
// short: one render at a time, so the results arrive in the order of the texts, each newer than
// the last, and the main loop never waits for a render in progress.
ui::Task<void> render_long_post(EditorModel model, Signal<state::ProjectConfig> project,
                                Signal<std::optional<LongRender>> drawn) {
    for (;;) {
        const std::optional<state::DraftKey> post = model.key.peek();
        const std::uint64_t version = model.text.version();
        const MarkdownExtensions extensions = markdown_extensions(project.peek());
        // Named rather than a temporary of the co_await: GCC 12 destroys such temporaries twice.
        async::OnWorker<std::string> render([text = model.text.peek(), extensions] {
            return render_markdown(markdown_source(text), extensions);
        });
        std::string html = co_await render;
        drawn.set(LongRender{post, version, extensions, std::move(html)});
        if (model.text.version() == version && markdown_extensions(project.peek()) == extensions)
            co_return;
    }
}

} // namespace

namespace {

ui::Node preview_panel(ui::Scope& s, Signal<AppConfig> config, Signal<state::ProjectConfig> project,
                       Signal<std::optional<Post>> selected_post, EditorModel model,
                       Signal<std::optional<StreamView>> stream,
                       std::optional<TranslationBar> translation) {
    auto copied = s.use_signal("");
    // Why a link could not be opened; another post starts without it.
    auto link_status = s.use_signal("");
    s.use_effect([=] {
        (void)selected_post.get();
        link_status.set("");
    });
    const auto& selected = selected_post.get();
    ui::Runtime* runtime = &s.runtime();
    ui::Host* host = &s.host();
    const MarkdownExtensions extensions = markdown_extensions(project.get());
    auto drawn = s.use_signal(std::optional<LongRender>());
    auto& long_render = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    s.use_effect([=, &long_render] {
        const std::string& text = model.text.get();
        (void)project.get();
        if (text.size() >= LONG_POST_BYTES && !long_render.running())
            long_render.start([=] { return render_long_post(model, project, drawn); });
    });

    // Links are read at the click, against the post's public address.
    auto follow_from = [=](std::string lang, std::string file_name, std::string date) {
        return [=](const std::string& href) {
            const std::string folder = config.peek().project_path.value_or("");
            const auto project = state::ProjectConfig::load(folder);
            const std::string page = project.site_url.empty()
                                         ? std::string()
                                         : public_address(project, lang, file_name, folder, date);
            const auto address = link_address(href, page);
            if (!address) {
                if (!href.starts_with('#'))
                    link_status.set("Cannot open \u201C" + href +
                                    "\u201D: the project has no site address to read it against.");
                return;
            }
            auto opened = open_in_browser(*host, *address);
            link_status.set(opened ? std::string() : opened.error().message);
        };
    };

    const auto& view = stream.get();
    const bool streaming = view && (view->live || !selected);
    ui::Node translation_row =
        translation ? use_translation_bar(s, *translation, streaming) : ui::none();
    if (streaming)
        return stream_preview(*view,
                              el("div", std::move(translation_row), floating_status(link_status.get()),
                                 rendered(view->text, extensions, view->lang + "/queue/",
                                          follow_from(view->lang, "", ""))),
                              view->social ? social_section(*view->social, copied, runtime)
                                           : std::nullopt);
    if (!selected)
        return empty_preview_panel();

    const Post& post = *selected;
    const auto& key = model.key.get();
    const std::string doc = key ? doc_key(*key) : std::string();
    std::optional<ui::Node> social;
    if (post.social)
        social = social_section(*post.social, copied, runtime);
    std::optional<ui::Node> on_site;
    if (post.status == "published") {
        auto view_on_site = [=, lang = post.lang, file_name = post.file_name, date = post.date] {
            const std::string folder = config.peek().project_path.value_or("");
            const auto project = state::ProjectConfig::load(folder);
            if (project.site_url.empty()) {
                link_status.set("The project has no site address (site_url) to open.");
                return;
            }
            const std::string address = public_address(project, lang, file_name, folder, date);
            auto opened = open_in_browser(*host, address);
            link_status.set(opened ? std::string() : opened.error().message);
        };
        on_site = el("button", {cls("btn-link view-on-site"), ui::on_click(view_on_site)},
                     "View on site \u2197");
    }
    // A post listed without its text shows why, never a body.
    if (!post.unreadable.empty())
        return el("div",
                  {cls("panel panel-right"), ui::attr("data-region", "preview"),
                   ui::attr("tabindex", "0"), ui::attr("role", "region"),
                   ui::attr("aria-label", "Preview"), ui::attr("data-scroll-key", doc)},
                  preview_meta(post.lang, post.date, post.status, std::nullopt),
                  unreadable_note(post));
    const std::string& text = model.text.get();
    auto follow = follow_from(post.lang, post.file_name, post.date);
    ui::Node behind = ui::none();
    std::optional<ui::Node> content;
    if (text.size() < LONG_POST_BYTES && !long_render.running()) {
        content = rendered(text, extensions, doc, std::move(follow));
    } else {
        // Another post's markup is never shown, not even for a moment.
        const auto& drawn_now = drawn.get();
        const LongRender* last = drawn_now && drawn_now->post == key ? &*drawn_now : nullptr;
        if (!last || last->version != model.text.version() || last->extensions != extensions)
            behind = status_line("Preview updating\u2026", "status-msg preview-behind");
        content = rendered_html(last ? last->html : std::string(), doc, std::move(follow));
    }
    // Focusable, so that the keyboard can scroll a long post; a new post starts at its top.
    return el("div",
              {cls("panel panel-right"), ui::attr("data-region", "preview"),
               ui::attr("tabindex", "0"), ui::attr("role", "region"),
               ui::attr("aria-label", "Preview"), ui::attr("data-scroll-key", doc)},
              preview_meta(post.lang, post.date, post.status, std::move(on_site)),
              std::move(translation_row), floating_status(link_status.get()), std::move(social),
              std::move(behind), std::move(content));
}

} // namespace

ui::Node PreviewPanel(ui::Scope& s, Signal<AppConfig> config, Signal<state::ProjectConfig> project,
                      Signal<std::optional<Post>> selected_post, EditorModel model,
                      Signal<std::optional<StreamView>> stream) {
    return preview_panel(s, config, project, selected_post, model, stream, std::nullopt);
}

ui::Node TranslatingPreviewPanel(ui::Scope& s, Signal<AppConfig> config,
                                 Signal<state::ProjectConfig> project,
                                 Signal<std::optional<Post>> selected_post, EditorModel model,
                                 Signal<state::ProjectPosts> posts, GenerationSignals gen) {
    return preview_panel(s, config, project, selected_post, model, gen.view,
                         TranslationBar{config, posts, project, selected_post, model, gen});
}

} // namespace quill::screens
