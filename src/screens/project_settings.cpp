#include "screens/project_settings.hpp"

#include "api/git.hpp"
#include "api/publish_timer.hpp"
#include "base/text.hpp"
#include "screens/project_folder.hpp"
#include "screens/screen_parts.hpp"
#include "state/project_bounds.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

namespace quill::screens {

using state::ProjectConfig;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view SITE_NAME_ID = "project-site-name";
constexpr std::string_view SITE_URL_ID = "project-site-url";
constexpr std::string_view AUTHOR_ID = "project-author";
constexpr std::string_view TAGS_ID = "project-tags";
constexpr std::string_view PROMPT_ID = "project-system-prompt";
constexpr std::string_view TEASERS_ID = "project-teasers";
constexpr std::string_view COMMIT_ID = "project-commit";
constexpr std::string_view PUSH_ID = "project-push";
constexpr std::string_view AUTOMATIC_ID = "project-publish-automatically";
constexpr std::string_view LANGUAGES_ID = "project-languages";
constexpr std::string_view ERROR_ID = "project-settings-error";
constexpr const char* FIRST_FIELD_SELECTOR = "#project-site-name";
constexpr const char* OPENER_SELECTOR = ".topbar > .btn-project-settings";
// Long enough to be read, short enough not to linger over the next thing the user does.
constexpr auto SAVED_STATUS_TIME = std::chrono::seconds(4);

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// An absolute http or https address with a host name (letters, digits, dots, hyphens, or any
// non-ASCII letter of an international name), an optional port, and no spaces.
bool is_web_address(std::string_view url) {
    if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return false;
    std::string_view rest;
    for (std::string_view scheme : {"http://", "https://"})
        if (starts_with_ignoring_case(url, scheme))
            rest = url.substr(scheme.size());
    if (rest.empty())
        return false;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!std::ranges::all_of(host, [](char c) { return is_ascii_alnum(c) || c == ':'; }))
            return false;
    } else {
        if (auto colon = host.find(':'); colon != std::string_view::npos) {
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
        if (host.empty() || host.front() == '.' || host.front() == '-' ||
            !std::ranges::all_of(host, [](char c) {
                return is_ascii_alnum(c) || c == '.' || c == '-' ||
                       static_cast<unsigned char>(c) >= 0x80;
            }))
            return false;
    }
    if (port.empty())
        return true;
    return port.front() == ':' && port.size() > 1 &&
           std::ranges::all_of(port.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

ui::Node text_field(std::string_view id, const char* label, Signal<std::string> value,
                    const std::optional<FieldProblem>& problem, std::string_view placeholder = {}) {
    const bool wrong = problem && problem->field == id;
    return el("div", {cls("settings-field")},
              el("label", {ui::attr("for", std::string(id))}, label),
              el("input",
                 {ui::attr("id", std::string(id)), ui::attr("type", "text"),
                  ui::attr("spellcheck", "false"),
                  ui::when(!placeholder.empty(), ui::attr("placeholder", std::string(placeholder))),
                  ui::when(wrong, ui::attr("aria-invalid", "true")),
                  ui::when(wrong, ui::attr("aria-describedby", std::string(ERROR_ID))),
                  ui::value(value.get()),
                  ui::on_input([value](const std::string& v) { value.set(v); })}));
}

// A checkbox of the dialog; the page keeps its state once drawn.
ui::Node check_field(std::string_view id, const char* label, bool start, Signal<bool> value) {
    return el("div", {cls("settings-field settings-check")},
              el("input", {ui::attr("id", std::string(id)), ui::attr("type", "checkbox"),
                           ui::when(start, ui::attr("checked", "")),
                           ui::on("change",
                                  [value](ui::Event& e) {
                                      if (e.checked)
                                          value.set(*e.checked);
                                  })}),
              el("label", {ui::attr("for", std::string(id))}, label));
}

// The app's own executable, for the timer to run.
std::string own_program() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("quilltide") : self.string();
}

// Turns the project's timer on or off after the file said so; a timer that could not be set is
// said, and the file goes back to what it was.
ui::Task<void> apply_automatic_publishing(std::string folder, bool on,
                                          Signal<ProjectConfig> project,
                                          Signal<std::string> status) {
    auto applying =
        on ? api::enable_automatic_publishing(folder, own_program(), api::user_units_dir())
           : api::disable_automatic_publishing(folder, api::user_units_dir());
    auto applied = co_await std::move(applying);
    if (applied) {
        status.set(on ? "Scheduled posts will be published automatically."
                      : "Scheduled posts are no longer published automatically.");
        co_return;
    }
    ProjectConfig back = project.peek();
    back.publish_automatically = !on;
    if (state::write_project_file(folder, back))
        project.set(std::move(back));
    status.set("Automatic publishing: " + applied.error().message);
}

std::string join_codes(const std::vector<std::string>& codes) {
    std::string out;
    for (const std::string& code : codes)
        out += (out.empty() ? "" : ", ") + code;
    return out;
}

} // namespace

ProjectSettingsFields project_settings_fields(const ProjectConfig& project) {
    return {project.site_name,     project.site_url,
            project.author,        join_codes(project.default_tags),
            project.system_prompt, project.social_enabled};
}

std::vector<std::string> split_tags(std::string_view tags) {
    std::vector<std::string> out;
    if (trim_unicode_space(tags).empty())
        return out;
    while (true) {
        const auto comma = tags.find(',');
        out.emplace_back(trim_unicode_space(tags.substr(0, comma)));
        if (comma == std::string_view::npos)
            return out;
        tags.remove_prefix(comma + 1);
    }
}

std::optional<FieldProblem> project_settings_problem(const ProjectSettingsFields& fields) {
    if (trim_unicode_space(fields.site_name).empty())
        return FieldProblem{SITE_NAME_ID, "Site name: a name is required."};
    const std::string_view url = trim_unicode_space(fields.site_url);
    if (!url.empty() && !is_web_address(url))
        return FieldProblem{SITE_URL_ID, "Address: not an absolute http:// or https:// address "
                                         "with a host, such as https://example.com."};
    if (std::ranges::any_of(split_tags(fields.tags), &std::string::empty))
        return FieldProblem{TAGS_ID, "Tags: one of them is empty; separate tags with single "
                                     "commas."};
    return std::nullopt;
}

ProjectConfig apply_project_settings(ProjectConfig project, const ProjectSettingsFields& fields) {
    project.site_name = trim_unicode_space(fields.site_name);
    project.site_url = trim_unicode_space(fields.site_url);
    project.author = trim_unicode_space(fields.author);
    project.default_tags = split_tags(fields.tags);
    project.system_prompt = fields.system_prompt;
    project.social_enabled = fields.social_enabled;
    return project;
}

ui::Node ProjectSettingsModal(ui::Scope& s, std::string folder, Signal<ProjectConfig> project,
                              Signal<bool> show, Signal<std::string> status, ui::TaskOwner work,
                              Signal<state::ProjectFileReport> report,
                              Signal<state::AppConfig> config, Signal<state::ProjectPosts> posts) {
    // Taken once, when the dialog opens.
    const ProjectSettingsFields& start =
        s.use_hook([&] { return project_settings_fields(project.peek()); });
    auto site_name = s.use_signal(start.site_name);
    auto site_url = s.use_signal(start.site_url);
    auto author = s.use_signal(start.author);
    auto tags = s.use_signal(start.tags);
    auto prompt = s.use_signal(start.system_prompt);
    auto teasers = s.use_signal(start.social_enabled);
    const bool in_git = s.use_hook([&] { return api::find_work_tree(folder).has_value(); });
    const ProjectConfig& opened = s.use_hook([&] { return project.peek(); });
    const bool commit_start = opened.commit_changes.value_or(true);
    const bool push_start = opened.push_after_publishing.value_or(false);
    const bool automatic_start = opened.publish_automatically.value_or(false);
    auto commit = s.use_signal(commit_start);
    auto push = s.use_signal(push_start);
    auto automatic = s.use_signal(automatic_start);
    auto problem = s.use_signal(std::optional<FieldProblem>{});

    ui::Runtime* runtime = &s.runtime();
    s.use_once([&s, runtime] {
        // One main-loop turn later: by then the page has the box.
        s.spawn([runtime]() -> ui::Task<void> {
            co_await ui::sleep_for(std::chrono::milliseconds(0));
            focus_element(*runtime, FIRST_FIELD_SELECTOR);
        });
    });

    auto close = [show, runtime] {
        show.set(false);
        focus_element(*runtime, OPENER_SELECTOR);
    };
    auto save = [=] {
        const ProjectSettingsFields fields{site_name.peek(), site_url.peek(), author.peek(),
                                           tags.peek(),      prompt.peek(),   teasers.peek()};
        if (auto wrong = project_settings_problem(fields)) {
            problem.set(std::move(wrong));
            return;
        }
        ProjectConfig next = apply_project_settings(project.peek(), fields);
        // Only a choice the user changed goes into the file: a project that never set them reads
        // as before.
        if (in_git && commit.peek() != commit_start)
            next.commit_changes = commit.peek();
        if (in_git && push.peek() != push_start)
            next.push_after_publishing = push.peek();
        const bool timer_changed = automatic.peek() != automatic_start;
        if (timer_changed)
            next.publish_automatically = automatic.peek();
        if (auto written = state::write_project_file(folder, next); !written) {
            problem.set(FieldProblem{{}, "Not saved: " + written.error().message});
            return;
        }
        project.set(std::move(next));
        if (timer_changed)
            work.spawn([folder, on = automatic.peek(), project, status]() {
                return apply_automatic_publishing(folder, on, project, status);
            });
        status.set(std::string(PROJECT_SETTINGS_SAVED));
        work.spawn([status]() -> ui::Task<void> {
            co_await ui::sleep_for(SAVED_STATUS_TIME);
            if (status.peek() == PROJECT_SETTINGS_SAVED)
                status.set("");
        });
        close();
    };

    auto allow = [=](const std::string& path) {
        ProjectConfig next = project.peek();
        next.allowed_outside.push_back(path);
        if (auto written = state::write_project_file(folder, next); !written) {
            problem.set(FieldProblem{{}, "Not saved: " + written.error().message});
            return;
        }
        reload_project(config, posts, project, report);
    };
    std::vector<ui::Node> outside;
    for (const std::string& path : report.get().outside)
        outside.push_back(el("div", {cls("settings-field settings-outside")},
                             el("p", {cls("settings-hint")}, state::outside_folder_text(path)),
                             el("button",
                                {cls("btn-small btn-allow-outside"),
                                 ui::on_click([allow, path] { allow(path); })},
                                "Allow " + path))
                              .key(path));

    const std::optional<FieldProblem>& wrong = problem.get();
    return ui::fragment(
        el("div", {cls("modal-backdrop"), ui::on_click(close)}),
        el("div",
           {cls("modal project-settings"), ui::attr("role", "dialog"),
            ui::attr("aria-modal", "true"), ui::attr("aria-labelledby", "project-settings-title"),
            ui::attr("tabindex", "-1"),
            ui::on("keydown", [close](ui::Event&) { close(); },
                   {.prevent_default = true, .keys = {"Escape"}})},
           el("div", {cls("modal-header")},
              el("h2", {ui::attr("id", "project-settings-title")}, "Project settings"),
              el("button", {cls("btn-icon"), ui::attr("aria-label", "Close"), ui::on_click(close)},
                 "\u2715")),
           el("div", {cls("modal-body")}, text_field(SITE_NAME_ID, "Site name", site_name, wrong),
              text_field(SITE_URL_ID, "Address", site_url, wrong, "https://example.com"),
              text_field(AUTHOR_ID, "Author", author, wrong),
              text_field(TAGS_ID, "Tags", tags, wrong, "news, notes"),
              el("div", {cls("settings-field")},
                 el("label", {ui::attr("for", std::string(PROMPT_ID))}, "System prompt"),
                 el("textarea", {ui::attr("id", std::string(PROMPT_ID)), ui::attr("rows", "5"),
                                 ui::value(prompt.get()),
                                 ui::on_input([prompt](const std::string& v) { prompt.set(v); })})),
              el("div", {cls("settings-field settings-check")},
                 el("input", {ui::attr("id", std::string(TEASERS_ID)), ui::attr("type", "checkbox"),
                              // The page keeps the box's state from then on.
                              ui::when(start.social_enabled, ui::attr("checked", "")),
                              ui::on("change",
                                     [teasers](ui::Event& e) {
                                         if (e.checked)
                                             teasers.set(*e.checked);
                                     })}),
                 el("label", {ui::attr("for", std::string(TEASERS_ID))}, "Teasers")),
              in_git ? check_field(COMMIT_ID, "Commit changes", commit_start, commit) : ui::none(),
              in_git ? check_field(PUSH_ID, "Push after publishing", push_start, push) : ui::none(),
              check_field(AUTOMATIC_ID, "Publish scheduled posts automatically", automatic_start,
                          automatic),
              el("p", {cls("settings-hint")},
                 "Every 15 minutes, by a systemd timer of your session, even while Inkharbor is "
                 "closed."),
              el("div", {cls("settings-field")},
                 el("label", {ui::attr("for", std::string(LANGUAGES_ID))}, "Languages"),
                 el("input",
                    {ui::attr("id", std::string(LANGUAGES_ID)), ui::attr("type", "text"),
                     ui::attr("readonly", ""), ui::value(join_codes(project.get().languages()))})),
              std::move(outside),
              wrong ? el("p",
                         {cls("settings-error"), ui::attr("id", std::string(ERROR_ID)),
                          ui::attr("role", "alert")},
                         wrong->message)
                    : ui::none()),
           el("div", {cls("modal-footer")},
              el("button", {cls("btn-small"), ui::on_click(close)}, "Cancel"),
              el("button", {cls("btn-primary"), ui::on_click(save)}, "Save"))));
}

} // namespace quill::screens
