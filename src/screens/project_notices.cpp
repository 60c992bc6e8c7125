#include "screens/project_notices.hpp"

#include "base/text.hpp"
#include "state/project_bounds.hpp"

#include <utility>
#include <vector>

namespace quill::screens {

using state::ProjectConfig;
using state::ProjectFileReport;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr std::string_view NONE = "none";

std::string or_none(std::string text) {
    return text.empty() ? std::string(NONE) : std::move(text);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return or_none(std::move(out));
}

ui::Node identity_row(const char* name, std::string value) {
    return el("div", {cls("project-identity-row")}, el("dt", name), el("dd", std::move(value)));
}

ui::Node first_open_notice(const std::string& folder, const ProjectConfig& project,
                           Signal<ProjectFileReport> report, Signal<bool> show_dialog) {
    auto dismiss = [report] { report.update([](ProjectFileReport& r) { r.created = false; }); };
    return el(
        "div",
        {cls("project-notice"), ui::attr("role", "status"),
         ui::attr("aria-label", "Project file recorded")},
        el("p", "Inkharbor recorded this blog's identity in ",
           el("code", state::project_file_path(folder, project).string()), ":"),
        el("dl", {cls("project-identity")}, identity_row("Name", or_none(project.site_name)),
           identity_row("Address", or_none(project.site_url)),
           identity_row("Author", or_none(project.author)),
           identity_row("Languages", joined(project.languages())),
           identity_row("Tags", joined(project.default_tags)),
           identity_row("System prompt", or_none(prompt_excerpt(project.system_prompt)))),
        el("div", {cls("project-notice-actions")},
           project.content_paths ? el("button",
                                      {cls("btn-small btn-notice-settings"),
                                       ui::on_click([show_dialog] { show_dialog.set(true); })},
                                      "Project settings")
                                 : ui::none(),
           el("button", {cls("btn-small btn-notice-dismiss"), ui::on_click(dismiss)}, "Dismiss")));
}

ui::Node problem_notice(const std::string& problem, Signal<ProjectFileReport> report) {
    auto dismiss = [report] { report.update([](ProjectFileReport& r) { r.problem.clear(); }); };
    return el(
        "div", {cls("project-notice project-notice-problem"), ui::attr("role", "alert")},
        el("p", project_problem_text(problem)),
        el("div", {cls("project-notice-actions")},
           el("button", {cls("btn-small btn-notice-dismiss"), ui::on_click(dismiss)}, "Dismiss")));
}

// What the open did on its own, said until dismissed.
ui::Node open_notices(const std::vector<std::string>& notices, Signal<ProjectFileReport> report) {
    auto dismiss = [report] { report.update([](ProjectFileReport& r) { r.notices.clear(); }); };
    std::vector<ui::Node> lines;
    for (const std::string& notice : notices)
        lines.push_back(el("p", notice));
    lines.push_back(
        el("div", {cls("project-notice-actions")},
           el("button", {cls("btn-small btn-notice-dismiss"), ui::on_click(dismiss)}, "Dismiss")));
    return el("div", {cls("project-notice project-notice-open"), ui::attr("role", "status")},
              std::move(lines));
}

ui::Node outside_notice(const std::string& path, Signal<ProjectFileReport> report,
                        Signal<bool> show_dialog) {
    auto dismiss = [report, path] {
        report.update([&](ProjectFileReport& r) { std::erase(r.outside, path); });
    };
    return el(
        "div",
        {cls("project-notice project-notice-problem project-notice-outside"),
         ui::attr("role", "alert")},
        el("p", state::outside_folder_text(path)),
        el("div", {cls("project-notice-actions")},
           el("button", {cls("btn-small btn-notice-settings"), ui::on_click([show_dialog] {
                             show_dialog.set(true);
                         })},
              "Project settings"),
           el("button", {cls("btn-small btn-notice-dismiss"), ui::on_click(dismiss)}, "Dismiss")));
}

ui::Node walk_notice(const std::string& notice, Signal<ProjectFileReport> report) {
    auto dismiss = [report] { report.update([](ProjectFileReport& r) { r.notice.clear(); }); };
    return el(
        "div", {cls("project-notice project-notice-walk"), ui::attr("role", "status")},
        el("p", notice),
        el("div", {cls("project-notice-actions")},
           el("button", {cls("btn-small btn-notice-dismiss"), ui::on_click(dismiss)}, "Dismiss")));
}

} // namespace

std::string prompt_excerpt(std::string_view prompt) {
    prompt = trim_unicode_space(prompt);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < prompt.size(); ++i) {
        if (is_utf8_continuation(prompt[i]))
            continue;
        if (characters++ == PROMPT_EXCERPT_LENGTH)
            return std::string(trim_unicode_space(prompt.substr(0, i))) + "\u2026";
    }
    return std::string(prompt);
}

bool has_project_notices(const ProjectFileReport& report) {
    return report.created || !report.problem.empty() || !report.notices.empty() ||
           !report.notice.empty() || !report.outside.empty();
}

std::string project_problem_text(std::string_view problem) {
    return std::string(problem) + " \u2014 nothing was written.";
}

ui::Node ProjectNotices(ui::Scope&, std::string folder, Signal<ProjectConfig> project,
                        Signal<ProjectFileReport> report, Signal<bool> show_dialog,
                        Signal<std::string> status) {
    const ProjectFileReport& said = report.get();
    const std::string& saved = status.get();
    if (!has_project_notices(said) && saved.empty())
        return ui::none();
    std::vector<ui::Node> outside;
    for (const std::string& path : said.outside)
        outside.push_back(outside_notice(path, report, show_dialog).key(path));
    return el(
        "div", {cls("project-notices")},
        said.problem.empty() ? ui::none() : problem_notice(said.problem, report),
        said.notices.empty() ? ui::none() : open_notices(said.notices, report), std::move(outside),
        said.notice.empty() ? ui::none() : walk_notice(said.notice, report),
        said.created ? first_open_notice(folder, project.get(), report, show_dialog) : ui::none(),
        saved.empty() ? ui::none()
                      : el("p", {cls("project-status"), ui::attr("role", "status")}, saved));
}

} // namespace quill::screens
