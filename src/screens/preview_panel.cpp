#include "screens/preview_panel.hpp"

#include "screens/markdown.hpp"
#include "screens/post_markup.hpp"
#include "screens/preview_links.hpp"
#include "screens/screen_parts.hpp"

namespace quill::screens {

using state::AppConfig;
using state::Post;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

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
                          copy(social.linkedin, "linkedin"), social.linkedin),
              social_card("social-icon social-icon-x", "\U0001D54F", "X / Twitter",
                          which == "twitter", copy(social.twitter, "twitter"), social.twitter));
}

// The post's HTML, isolated from the app's page; `doc` names the post (or its folder) for its
// images, and a click on a link hands its address to `follow` (the page itself scrolls to an
// anchor of the post, such as a footnote).
ui::Node rendered(const std::string& markdown, MarkdownExtensions extensions,
                  const std::string& doc, std::function<void(const std::string&)> follow) {
    return el("div", {cls("preview-content blog-content"), ui::attr("data-isolated", ""),
                      ui::attr("data-media-doc", doc),
                      ui::on("click",
                             [follow = std::move(follow)](ui::Event& e) {
                                 if (!e.href.empty())
                                     follow(e.href);
                             }),
                      ui::inner_html(confine_post_markup(
                          render_markdown(markdown_source(markdown), extensions)))});
}

} // namespace

ui::Node PreviewPanel(ui::Scope& s, Signal<AppConfig> config, Signal<state::ProjectConfig> project,
                      Signal<std::optional<Post>> selected_post, EditorModel model,
                      Signal<std::optional<StreamView>> stream) {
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

    if (const auto& view = stream.get(); view && (view->live || !selected))
        return stream_preview(*view,
                              el("div", status_line(link_status.get()),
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
    // Focusable, so that the keyboard can scroll a long post; a new post starts at its top.
    return el("div",
              {cls("panel panel-right"), ui::attr("data-region", "preview"),
               ui::attr("tabindex", "0"), ui::attr("role", "region"),
               ui::attr("aria-label", "Preview"), ui::attr("data-scroll-key", doc)},
              preview_meta(post.lang, post.date, post.status, std::move(on_site)),
              status_line(link_status.get()), std::move(social),
              rendered(model.text.get(), extensions, doc,
                       follow_from(post.lang, post.file_name, post.date)));
}

} // namespace quill::screens
