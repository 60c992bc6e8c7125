#include "screens/app.hpp"

#include "screens/close_question.hpp"
#include "screens/content_mode.hpp"
#include "screens/editor_model.hpp"
#include "screens/key_storage.hpp"
#include "screens/main_layout.hpp"
#include "screens/preview_links.hpp"
#include "screens/project_folder.hpp"
#include "screens/setup_screen.hpp"
#include "screens/shared_state.hpp"
#include "screens/stylesheet.hpp"
#include "screens/theme.hpp"
#include "state/draft_store.hpp"
#include "state/leftovers.hpp"
#include "state/open_project.hpp"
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

// Keeps the window open while posts have unsaved changes, and lets go of the host with App.
struct CloseGuard {
    ui::Host* host = nullptr;
    CloseGuard(ui::Host* h, EditorModel model, ui::Signal<bool> asking) : host(h) {
        host->set_close_guard([model, asking] {
            // Whatever happens next, what was typed is on disk.
            model.mirror->write_now();
            if (current_drafts(model).empty())
                return true;
            asking.set(true);
            return false;
        });
    }
    ~CloseGuard() {
        if (host)
            host->set_close_guard({});
    }
    CloseGuard(CloseGuard&& other) noexcept : host(std::exchange(other.host, nullptr)) {}
    CloseGuard& operator=(CloseGuard&&) = delete;
};

} // namespace

ui::Node App(ui::Scope& s, FolderRequest requested_folder) {
    auto config = s.use_signal([] {
        state::remove_settings_leftovers();
        state::remove_draft_leftovers();
        return AppConfig::load();
    });
    // Users expect their posts at once when a folder is already stored, unless a folder handed
    // over replaces it straight away.
    // One that takes long goes on in the background, the window showing meanwhile.
    auto& opening = s.use_hook([&] {
        const auto& folder = config.peek().project_path;
        if (!folder || requested_folder.peek())
            return ProjectOpening::done(state::OpenProject{state::ProjectConfig::defaults(), {}});
        return ProjectOpening::start(*folder);
    });
    auto& opened = s.use_hook([&] {
        return opening.ready ? std::move(*opening.ready)
                             : state::OpenProject{state::ProjectConfig::defaults(), {}};
    });
    auto posts = s.use_signal(std::move(opened.posts));
    auto project = s.use_signal(std::move(opened.config));
    auto project_report = s.use_signal(std::move(opened.report));
    s.use_once([&] {
        if (opening.pending())
            take_when_read(opening, posts, project, project_report);
    });
    const SharedState shared{
        .config = config,
        .posts = posts,
        .selected_post = s.use_signal(std::optional<Post>{}),
        .edit_mode = s.use_signal(false),
        .show_settings = s.use_signal(false),
        .content_mode = s.use_signal(ContentMode::Blog),
        .selected_linkedin_post = s.use_signal(std::optional<LinkedInPost>{}),
        .light_mode = s.use_signal(false),
        .project = project,
        .project_report = project_report,
    };
    auto selected_post = shared.selected_post;
    auto edit_mode = shared.edit_mode;
    const EditorModel model = s.use_hook([] { return make_editor_model(); });
    auto asking_to_close = s.use_signal(false);
    s.use_hook([&] { return std::make_shared<CloseGuard>(&s.host(), model, asking_to_close); });

    // Drafts belong to a project: another folder brings its own back, and those of the one left
    // stay on disk for its next opening.
    s.use_effect([=] {
        const std::string folder = config.get().project_path.value_or("");
        // The drafts are matched with the lists once they are read: a folder handed over is not
        // read yet, even when it is the stored one, and against no lists every draft is orphaned.
        if (requested_folder.get() || folder == model.mirror->project() ||
            project_report.get().reading != 0)
            return;
        const bool had_project = !model.mirror->project().empty();
        model.mirror->set_project(folder);
        if (had_project) {
            close_post(model);
            selected_post.set(std::nullopt);
            edit_mode.set(false);
        }
        if (folder.empty()) {
            model.drafts.set(Drafts{});
            model.orphans.set({});
            return;
        }
        restore_drafts(model, folder, posts.peek());
    });

    s.use_once([&] {
        show_stored_palette(s.runtime(), s.task_owner(), shared.light_mode, config.peek().palette);
        s.spawn(settle_api_key(config));
        // The preview's images, from the project open at the time of each request.
        s.host().set_file_source(preview_images(config, project));
        // The page's language and title, for screen readers.
        s.runtime().run_script(std::string(PAGE_IDENTITY_STATEMENT), nlohmann::json::object(),
                               "identity");
    });
    s.use_effect([config, posts, project, project_report, requested_folder] {
        auto folder = requested_folder.get();
        if (!folder)
            return;
        // Taken: the same folder may be handed over again after a "Change folder".
        requested_folder.set(std::nullopt);
        open_project_folder(config, posts, project, project_report, std::move(*folder));
    });

    const bool has_project = config.get().project_path.has_value();
    return ui::fragment(
        ui::el("style", std::string_view(embedded::stylesheet_css)),
        has_project ? ui::component(MainLayout, shared, model)
                    : ui::component(SetupScreen, config, posts, project, project_report),
        asking_to_close.get() ? ui::component(CloseQuestion, config, posts, model, asking_to_close)
                              : ui::none());
}

} // namespace quill::screens
