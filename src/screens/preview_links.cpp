#include "screens/preview_links.hpp"

#include "api/generation.hpp"
#include "api/site_posts.hpp"
#include "state/draft_store.hpp"
#include "state/preview_images.hpp"

#include <glib.h>

namespace quill::screens {

namespace {

// Wants a letter, then letters, digits, '+', '-' or '.' up to the first colon. So "mailto:x"
// passes, while ":x", "1a:x" and "a/b:c" fail, and a colon further along a path is not taken for
// the end of a scheme.
bool has_scheme(std::string_view href) {
    const size_t colon = href.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = href[i];
        const bool ok = g_ascii_isalpha(c) ||
                        (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> link_address(std::string_view href, std::string_view page_address) {
    if (href.empty() || href.front() == '#')
        return std::nullopt;
    if (has_scheme(href))
        return std::string(href);
    if (page_address.empty())
        return std::nullopt;
    GError* error = nullptr;
    // GLib needs null-terminated strings, which a string_view does not promise, hence the
    // temporary copies; they last until the call returns. With a page path of /fr/a/, "../b"
    // resolves to /fr/b.
    gchar* resolved = g_uri_resolve_relative(std::string(page_address).c_str(),
                                             std::string(href).c_str(), G_URI_FLAGS_NONE, &error);
    if (!resolved) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string out(resolved);
    // The string was allocated by GLib, so it is released with g_free once copied.
    g_free(resolved);
    return out;
}

std::string public_address(const state::ProjectConfig& project, std::string_view lang,
                           std::string_view file_name, std::string_view folder,
                           std::string_view date) {
    return api::post_address(project, folder, lang, file_name, date);
}

Result<void> open_in_browser(ui::Host& host, const std::string& address) {
    if (!ui::opens_in_browser(address))
        return unexpected(Error{"Not opened: " + address + " (only web and mail links open)"});
    auto opened = host.open_uri(address);
    if (!opened)
        return unexpected(Error{"Cannot open " + address + ": " + opened.error().message});
    return {};
}

ui::FileSource preview_images(ui::Signal<state::AppConfig> config,
                              ui::Signal<state::ProjectConfig> project_file) {
    return [config, project_file](std::string_view doc,
                                  std::string_view src) -> std::optional<ui::ServedFile> {
        const auto& folder = config.peek().project_path;
        if (!folder || folder->empty())
            return std::nullopt;
        // "lang/section/" or "lang/section/file": the section's folder of that language.
        const size_t first = doc.find('/');
        const size_t second = first == std::string_view::npos ? first : doc.find('/', first + 1);
        if (second == std::string_view::npos)
            return std::nullopt;
        const auto section = state::section_from_name(doc.substr(first + 1, second - first - 1));
        if (!section)
            return std::nullopt;
        const state::ProjectConfig& project = project_file.peek();
        // The post's own folder: a bundle keeps its images beside it.
        const std::string post_dir =
            project
                .post_path(*folder, doc.substr(0, first), *section == state::Section::Queue,
                           second + 1 < doc.size() ? doc.substr(second + 1) : "x")
                .parent_path()
                .string();
        const state::ImageContext context{
            .project_root = *folder,
            .static_dirs = project.static_dirs.value_or(state::detect_static_dirs(*folder)),
            .post_dir = std::move(post_dir),
            .site_url = project.site_url,
        };
        const state::ImageSource source = state::resolve_image_source(context, src);
        const auto* local = std::get_if<state::LocalImage>(&source);
        if (!local)
            return std::nullopt;
        auto image = state::read_project_image(*folder, local->path);
        if (!image)
            return std::nullopt;
        return ui::ServedFile{std::move(image->bytes), std::move(image->mime)};
    };
}

} // namespace quill::screens
