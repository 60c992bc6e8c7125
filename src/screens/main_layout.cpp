#include "screens/main_layout.hpp"

#include "base/text.hpp"
#include "screens/about_dialog.hpp"
#include "screens/center_panel.hpp"
#include "screens/linkedin_center_panel.hpp"
#include "screens/linkedin_preview_panel.hpp"
#include "screens/post_lists.hpp"
#include "screens/preview_panel.hpp"
#include "screens/primary_menu.hpp"
#include "screens/project_chooser.hpp"
#include "screens/project_folder.hpp"
#include "screens/project_notices.hpp"
#include "screens/project_settings.hpp"
#include "screens/screen_parts.hpp"
#include "screens/settings_modal.hpp"
#include "screens/shortcuts_window.hpp"
#include "screens/theme.hpp"
#include "state/pane_sizes.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace quill::screens {

using state::AppConfig;
using state::LinkedInPost;
using state::Post;
using state::ProjectPosts;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

// Each tab writes its mode even when it is already the current one; an unchanged value notifies
// nobody.
ui::Node mode_tab(Signal<ContentMode> content_mode, ContentMode mode, const char* label) {
    const bool active = content_mode.get() == mode;
    return el("button",
              {cls(active ? "tab active" : "tab"),
               ui::attr("aria-pressed", active ? "true" : "false"),
               ui::on_click([content_mode, mode] { content_mode.set(mode); })},
              label);
}

// What the panels need beside the shared state: the widths the user gave them, and the project
// they are kept for.
struct PaneWidths {
    Signal<state::PaneSizes> sizes;
    std::string folder;
    bool operator==(const PaneWidths&) const = default;
};

// The divider after the list (`list`) or after the center panel: dragged or moved with the arrow
// keys in the page, it reports the pane's new width, kept for the project.
ui::Node pane_divider(const PaneWidths& panes, bool list) {
    const state::PaneSizes& now = panes.sizes.get();
    const int min = list ? state::MIN_LIST_WIDTH : state::MIN_CENTER_WIDTH;
    const int max = list ? state::MAX_LIST_WIDTH : state::MAX_CENTER_WIDTH;
    auto resized = [panes, list](ui::Event& e) {
        if (!e.size)
            return;
        state::PaneSizes next = panes.sizes.peek();
        (list ? next.list : next.center) =
            static_cast<int>(std::min<std::uint64_t>(*e.size, 10000));
        next = state::clamped(next);
        panes.sizes.set(next);
        // Kept for the next start; a width that could not be written only lasts this session.
        (void)state::save_pane_sizes(state::pane_sizes_path(), panes.folder, next);
    };
    return el("div",
              {cls(list ? "pane-divider pane-divider-list" : "pane-divider pane-divider-center"),
               ui::attr("data-resize", list ? "--list-width" : "--center-width"),
               ui::attr("data-resize-min", std::to_string(min)),
               ui::attr("data-resize-max", std::to_string(max)), ui::attr("role", "separator"),
               ui::attr("aria-orientation", "vertical"),
               ui::attr("aria-label", list ? "Resize the post list" : "Resize the middle panel"),
               ui::attr("aria-valuemin", std::to_string(min)),
               ui::attr("aria-valuemax", std::to_string(max)),
               ui::attr("aria-valuenow", std::to_string(list ? now.list : now.center)),
               ui::attr("tabindex", "0"), ui::on("panesize", resized)});
}

constexpr std::string_view SELECT_FIELD_STATEMENT =
    "const field = document.querySelector(selector); field?.focus(); field?.select?.();";

// One family's three panels and the generation they share; a component of its own, so that
// switching families drops the generation (its panel cancels it) together with what it showed.
ui::Node BlogPanels(ui::Scope& s, SharedState shared, EditorModel model, ui::TaskOwner work,
                    PaneWidths panes) {
    const GenerationSignals gen = make_generation_signals(s);
    return ui::fragment(
        ui::component(PostLists, shared, ContentMode::Blog, model, work).key("post-list"),
        pane_divider(panes, true).key("divider-list"),
        ui::component(CenterPanel, shared.config, shared.posts, shared.selected_post,
                      shared.edit_mode, model, gen, shared.project, GitCommits{shared.git, work})
            .key("center"),
        pane_divider(panes, false).key("divider-center"),
        ui::component(TranslatingPreviewPanel, shared.config, shared.project, shared.selected_post,
                      model, shared.posts, gen)
            .key("preview"));
}

ui::Node LinkedInPanels(ui::Scope& s, SharedState shared, EditorModel model, ui::TaskOwner work,
                        PaneWidths panes) {
    const GenerationSignals gen = make_generation_signals(s);
    return ui::fragment(
        ui::component(PostLists, shared, ContentMode::LinkedIn, model, work).key("linkedin-list"),
        pane_divider(panes, true).key("divider-list"),
        ui::component(LinkedInCenterPanel, shared.config, shared.posts, gen, shared.project)
            .key("linkedin-center"),
        pane_divider(panes, false).key("divider-center"),
        ui::component(LinkedInPreviewPanel, shared.config, shared.posts, shared.project,
                      shared.selected_linkedin_post, gen.view, model)
            .key("linkedin-preview"));
}

// Keyed by family, so switching families removes the old panels (and their local state) instead
// of patching them into the new ones.
ui::Node family_panels(const SharedState& shared, EditorModel model, ui::TaskOwner work,
                       const PaneWidths& panes) {
    if (shared.content_mode.get() == ContentMode::Blog)
        return ui::component(BlogPanels, shared, model, work, panes).key("blog");
    return ui::component(LinkedInPanels, shared, model, work, panes).key("linkedin");
}

// The panels of one project, at the widths kept for it; below a width of window that leaves the
// preview no room, the preview folds away behind a toggle.
ui::Node Panels(ui::Scope& s, SharedState shared, EditorModel model, std::string folder) {
    auto sizes = s.use_signal(
        [&folder] { return state::load_pane_sizes(state::pane_sizes_path(), folder); });
    auto preview_open = s.use_signal(false);
    const state::PaneSizes& now = sizes.get();
    const bool open = preview_open.get();
    return el(
        "div",
        {cls(open ? "panels preview-open" : "panels"),
         ui::attr("style", "--list-width: " + std::to_string(now.list) +
                               "px; --center-width: " + std::to_string(now.center) + "px")},
        family_panels(shared, model, s.task_owner(), PaneWidths{sizes, folder}),
        el("button",
           {cls("btn-small preview-toggle"), ui::attr("aria-pressed", open ? "true" : "false"),
            ui::attr("title", open ? "Hide the preview" : "Show the preview"),
            ui::on_click([preview_open] { preview_open.set(!preview_open.peek()); })},
           open ? "Hide preview" : "Preview")
            .key("preview-toggle"));
}

// What the top bar calls the project: its site name, or for a folder whose layout was not
// recognised (which has no identity of its own) the folder's name.
std::string project_title(const state::ProjectConfig& project, const std::string& folder) {
    if (project.content_paths)
        return project.site_name;
    const std::filesystem::path path(folder);
    return utf8_lossy((path.has_filename() ? path : path.parent_path()).filename().native());
}

} // namespace

ui::Node MainLayout(ui::Scope& s, SharedState shared, EditorModel model) {
    const Signal<AppConfig> config = shared.config;
    const Signal<ProjectPosts> posts = shared.posts;
    const Signal<bool> show_settings = shared.show_settings;
    const Signal<bool> light_mode = shared.light_mode;
    const AppConfig& settings = config.get();
    const std::string folder = settings.project_path.value_or("");
    const state::ProjectConfig& project_file = shared.project.get();
    const bool recognised = project_file.content_paths.has_value();
    const bool light = light_mode.get();
    ui::Runtime* runtime = &s.runtime();
    auto show_project_settings = s.use_signal(false);
    auto project_status = s.use_signal("");
    auto show_menu = s.use_signal(false);
    auto show_shortcuts = s.use_signal(false);
    auto show_about = s.use_signal(false);
    auto show_projects = s.use_signal(false);
    const ui::TaskOwner work = s.task_owner();
    // One of these over the panels at a time: opening one closes the others.
    auto only = [=](Signal<bool> which) {
        for (Signal<bool> each : {show_settings, show_project_settings, show_menu, show_shortcuts,
                                  show_about, show_projects})
            each.set(each == which);
    };
    // The focus goes there once the page shows it.
    auto focus_soon = [runtime, work](std::string_view selector) {
        work.spawn([runtime, selector = std::string(selector)]() -> ui::Task<void> {
            co_await ui::sleep_for(std::chrono::milliseconds(0));
            focus_element(*runtime, selector);
        });
    };

    auto refresh = [config, posts, project = shared.project, report = shared.project_report] {
        reload_project(config, posts, project, report);
    };
    auto change_folder = [only, show_projects] { only(show_projects); };
    auto choose = [runtime, work, config, light_mode](state::Palette palette) {
        choose_palette(*runtime, work, config, light_mode, palette);
    };
    auto flip_theme = [choose, light_mode] {
        choose(light_mode.peek() ? state::Palette::Dark : state::Palette::Light);
    };
    auto flip_settings = [only, show_settings] {
        const bool was_open = show_settings.peek();
        only(show_settings);
        show_settings.set(!was_open);
    };
    auto open_project_settings = [only, show_project_settings] { only(show_project_settings); };
    auto open_shortcuts = [only, show_shortcuts] { only(show_shortcuts); };
    auto flip_menu = [only, show_menu, focus_soon] {
        if (show_menu.peek()) {
            show_menu.set(false);
            return;
        }
        only(show_menu);
        focus_soon(MENU_FIRST_ITEM_SELECTOR);
    };
    // The form's first field, its text selected: what is typed next is the new post's.
    auto new_post = [shared, model, runtime, work] {
        const bool blog = shared.content_mode.peek() == ContentMode::Blog;
        if (blog) {
            shared.edit_mode.set(false);
            close_post(model);
            shared.selected_post.set(std::nullopt);
        }
        work.spawn([runtime, blog]() -> ui::Task<void> {
            co_await ui::sleep_for(std::chrono::milliseconds(0));
            runtime->run_script(std::string(SELECT_FIELD_STATEMENT),
                                {{"selector", blog ? "#post-title" : "#linkedin-topic"}});
        });
    };
    ui::Host* host = &s.host();
    // Page-wide and default-prevented: Ctrl+R must not reload the page itself, which would
    // lose everything the runtime put in it.
    auto shortcut =
        ui::on("keydown",
               [=](ui::Event& e) {
                   if (e.key == ",")
                       only(show_settings);
                   else if (e.key == "r" || e.key == "R")
                       refresh();
                   else if (e.key == "?" || e.key == "F1")
                       open_shortcuts();
                   else if (e.key == "F10")
                       flip_menu();
                   else if (e.key == "n" || e.key == "N")
                       new_post();
                   else
                       host->request_close();
               },
               {.prevent_default = true,
                .keys = {"Ctrl+,", "Ctrl+r", "Ctrl+?", "F1", "F10", "Ctrl+n", "Ctrl+w", "Ctrl+q"},
                .page_wide = true});

    ui::Node topbar = el(
        "div", {cls("topbar")}, el("span", {cls("topbar-title")}, "Inkharbor"),
        el("span", {cls("topbar-project-name")}, project_title(project_file, folder)),
        el("div", {cls("mode-tabs")}, mode_tab(shared.content_mode, ContentMode::Blog, "Blog"),
           mode_tab(shared.content_mode, ContentMode::LinkedIn, "LinkedIn")),
        el("span", {cls("topbar-path")}, folder),
        el("span", {cls("provider-badge")}, state::provider_name(settings.provider)),
        el("button",
           {cls("btn-small"), ui::attr("title", "Reload posts (Ctrl+R)"),
            ui::attr("aria-label", "Reload posts"), ui::attr("aria-keyshortcuts", "Control+R"),
            ui::on_click(refresh)},
           "\u21BB"),
        el("button",
           {cls("btn-small btn-danger"), ui::attr("aria-haspopup", "dialog"),
            ui::on_click(change_folder)},
           "Change folder"),
        el("button",
           {cls("btn-theme"),
            ui::attr("title", light ? "Switch to dark mode" : "Switch to light mode"),
            ui::attr("aria-label", light ? "Switch to dark mode" : "Switch to light mode"),
            ui::on_click(flip_theme)},
           light ? "\U0001F319" : "\u2600"),
        recognised ? el("button",
                        {cls("btn-small btn-project-settings"), ui::attr("aria-haspopup", "dialog"),
                         ui::on_click(open_project_settings)},
                        "Project settings")
                   : ui::none(),
        el("button",
           {cls("btn-icon"), ui::attr("title", "Settings"), ui::attr("aria-label", "Settings"),
            ui::attr("aria-keyshortcuts", "Control+,"), ui::on_click(flip_settings)},
           "\u2699"),
        menu_button(show_menu.get(), flip_menu));

    // Keyed, so that a notice coming or going moves the panels instead of mounting them anew.
    std::vector<ui::Node> children;
    children.push_back(std::move(topbar).key("topbar"));
    const state::ProjectFileReport& report = shared.project_report.get();
    if (has_project_notices(report) || !project_status.get().empty())
        children.push_back(ui::component(ProjectNotices, folder, shared.project,
                                         shared.project_report, show_project_settings,
                                         project_status)
                               .key("notices"));
    if (report.reading != 0)
        children.push_back(el("div", {cls("panels")},
                              el("div", {cls("panel panel-left panel-reading")},
                                 el("p", {cls("lists-reading"), ui::attr("role", "status")},
                                    "Reading the blog\u2026")))
                               .key("reading"));
    else
        // Keyed by project: each has the widths kept for it.
        children.push_back(ui::component(Panels, shared, model, folder).key("panels\n" + folder));
    if (show_settings.get())
        children.push_back(
            ui::component(SettingsModal, config, show_settings, s.task_owner()).key("settings"));
    else if (show_project_settings.get() && recognised)
        children.push_back(ui::component(ProjectSettingsModal, folder, shared.project,
                                         show_project_settings, project_status, s.task_owner(),
                                         shared.project_report, config, posts)
                               .key("project-settings"));
    else if (show_shortcuts.get())
        children.push_back(ui::component(ShortcutsWindow, show_shortcuts).key("shortcuts"));
    else if (show_about.get())
        children.push_back(ui::component(AboutDialog, show_about).key("about"));
    else if (show_projects.get())
        children.push_back(
            ui::component(ProjectChooser, shared, show_projects, work).key("projects"));
    else if (show_menu.get()) {
        MenuActions actions{
            .choose_palette = choose,
            .project_settings =
                recognised ? std::function<void()>(open_project_settings) : std::function<void()>(),
            .shortcuts = open_shortcuts,
            .about = [only, show_about] { only(show_about); },
            .close =
                [show_menu, runtime] {
                    show_menu.set(false);
                    focus_element(*runtime, MENU_BUTTON_SELECTOR);
                },
        };
        children.push_back(primary_menu(*runtime, actions, settings.palette).key("primary-menu"));
    }
    return el("div", {cls("layout"), std::move(shortcut)}, std::move(children));
}

} // namespace quill::screens
