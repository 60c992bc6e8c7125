#include "screens/app.hpp"

#include "screens/content_mode.hpp"
#include "screens/main_layout.hpp"
#include "screens/setup_screen.hpp"
#include "screens/stylesheet.hpp"
#include "state/leftovers.hpp"
#include "state/post_files.hpp"
#include "state/posts.hpp"
#include "state/settings.hpp"

#include <optional>
#include <string>

namespace quill::screens {

using state::AppConfig;
using state::LinkedInPost;
using state::Post;
using state::ProjectPosts;

namespace {

constexpr std::string_view PAGE_IDENTITY_STATEMENT =
    "document.documentElement.lang = 'en'; document.title = 'Inkharbor';";

// The stylesheet already follows the desktop on its own; this only keeps the theme button's icon
// and direction right. A failed or non-boolean answer leaves `light_mode` as it is.
ui::Task<void> follow_colour_scheme(ui::Host& host, ui::Signal<bool> light_mode) {
    auto answer = co_await host.evaluate_json(std::string(COLOR_SCHEME_QUERY));
    if (answer && answer->is_boolean())
        light_mode.set(answer->get<bool>());
}

} // namespace

ui::Node App(ui::Scope& s, FolderRequest requested_folder) {
    auto config = s.use_signal([] {
        state::remove_settings_leftovers();
        return AppConfig::load();
    });
    // Users expect their posts at once when a folder is already stored, unless a folder handed
    // over replaces it straight away.
    auto posts = s.use_signal([&] {
        const auto& folder = config.peek().project_path;
        if (!folder || requested_folder.peek())
            return ProjectPosts{};
        state::remove_project_leftovers(*folder);
        return state::load_posts(*folder);
    });
    auto selected_post = s.use_signal(std::optional<Post>{});
    auto edit_mode = s.use_signal(false);
    auto show_settings = s.use_signal(false);
    auto content_mode = s.use_signal(ContentMode::Blog);
    auto selected_linkedin_post = s.use_signal(std::optional<LinkedInPost>{});
    auto light_mode = s.use_signal(false);

    s.use_once([&] {
        s.spawn(follow_colour_scheme(s.host(), light_mode));
        // The page's language and title, for screen readers.
        s.runtime().run_script(std::string(PAGE_IDENTITY_STATEMENT), nlohmann::json::object(),
                               "identity");
    });
    s.use_effect([config, posts, requested_folder] {
        auto folder = requested_folder.get();
        if (!folder)
            return;
        // Taken: the same folder may be handed over again after a "Change folder".
        requested_folder.set(std::nullopt);
        open_project_folder(config, posts, std::move(*folder));
    });

    const bool has_project = config.get().project_path.has_value();
    return ui::fragment(ui::el("style", std::string_view(embedded::stylesheet_css)),
                        has_project ? ui::component(MainLayout, config, posts, selected_post,
                                                    edit_mode, show_settings, content_mode,
                                                    selected_linkedin_post, light_mode)
                                    : ui::component(SetupScreen, config, posts));
}

} // namespace quill::screens
