#include "api/blog_queue.hpp"

#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "api/site_posts.hpp"
#include "api/slug.hpp"
#include "api/trash.hpp"
#include "async/process.hpp"
#include "base/text.hpp"
#include "state/child_environment.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"

#include <array>
#include <cmark-gfm.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace quill::api {

namespace {

constexpr std::string_view NODE_PROGRAM = "node";
constexpr std::string_view DATA_SCRIPT = "scripts/generate-blog-data.js";

std::string blog_post_text(std::string_view title, std::string_view description,
                           std::string_view date, std::string_view author,
                           const std::vector<std::string>& tags, std::string_view lang,
                           std::string_view body) {
    namespace key = state::front_matter_key;
    const std::array<state::FrontMatterField, 7> fields{{
        {key::TITLE, title},
        {key::DESCRIPTION, description},
        {key::DATE, date},
        {key::AUTHOR, author},
        {key::TAGS, std::span<const std::string>(tags)},
        {key::LANG, lang},
        {key::STATUS, state::DRAFT_STATUS},
    }};
    std::string text = state::write_front_matter(fields);
    // Models often open with the title as their own heading; a second H1 would repeat it.
    if (!begins_with_h1(body)) {
        text += "\n# ";
        text += title;
        text += "\n";
    }
    text += "\n";
    text += body;
    return text;
}

} // namespace

bool begins_with_h1(std::string_view markdown) {
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), cmark_node_free);
    if (!document)
        return false;
    cmark_node* first = cmark_node_first_child(document.get());
    return first != nullptr && cmark_node_get_type(first) == CMARK_NODE_HEADING &&
           cmark_node_get_heading_level(first) == 1;
}

Result<std::string> save_to_queue(std::string_view project_folder, std::string_view title,
                                  std::string_view description, std::string_view lang,
                                  std::string_view body, const state::ProjectConfig& config) {
    return save_to_queue(project_folder, title, description, lang, body, config, today_local());
}

Result<std::string> save_to_queue(std::string_view project_folder, std::string_view title,
                                  std::string_view description, std::string_view lang,
                                  std::string_view body, const state::ProjectConfig& config,
                                  std::string_view date) {
    if (config.kind().posts == state::PostFiles::ContentTree)
        return save_site_draft(project_folder, title, description, lang, body, config, date);
    TRY(check_lang_code(lang));
    const std::string slug = slugify(title);
    const std::string queue = config.resolve_paths(project_folder, lang).first.string();
    const state::ProjectBounds bounds(project_folder, config);
    TRY(make_directories(bounds, queue));
    const std::string text =
        blog_post_text(title, description, date, config.author, config.default_tags, lang, body);
    std::string path = queue + "/" + slug + ".md";
    TRY(state::write_inside(bounds, path, text, state::Existing::Refuse));
    return path;
}

namespace {

Result<void> write_teaser(const state::ProjectBounds& bounds, const std::filesystem::path& teaser,
                          const state::SocialPosts& social, bool make_folders) {
    nlohmann::ordered_json json;
    json["linkedin"] = social.linkedin;
    json["twitter"] = social.twitter;
    // Replacing ill-formed UTF-8 rather than throwing; everything else is written as UTF-8.
    const std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (make_folders)
        TRY(make_directories(bounds, teaser.parent_path()));
    return state::write_inside(bounds, teaser, text, state::Existing::Replace);
}

} // namespace

Result<void> save_social(std::string_view post_path, const state::SocialPosts& social) {
    // Outside any project: the folder of the post is the only bound.
    const std::filesystem::path teaser = teaser_path_for(post_path);
    return write_teaser(state::ProjectBounds(teaser.parent_path().string()), teaser, social, false);
}

Result<void> save_social(std::string_view project_folder, const state::ProjectConfig& config,
                         std::string_view post_path, const state::SocialPosts& social) {
    // Teasers in the app's folder are in a tree of their own, made on the first one.
    return write_teaser(state::ProjectBounds(project_folder, config),
                        state::teaser_file(project_folder, config, post_path), social,
                        config.kind().app_files == state::AppFiles::AppFolder);
}

Result<Publication> publish_post_recorded(std::string_view project_folder, std::string_view lang,
                                          std::string_view file_name,
                                          const state::ProjectConfig& config,
                                          std::string_view today, ExistingPost existing) {
    if (config.kind().posts == state::PostFiles::ContentTree)
        return publish_site_post_recorded(project_folder, lang, file_name, config, today, existing);
    TRY(check_lang_code(lang));
    TRY(check_file_name(file_name));
    const auto [queue, published] = config.resolve_paths(project_folder, lang);
    const std::string source = (queue / file_name).string();
    const std::string destination = published.string() + "/" + std::string(file_name);
    // The teaser first: if the trash refuses it, nothing has changed yet.
    std::vector<std::filesystem::path> replaced;
    if (existing == ExistingPost::Trash)
        replaced = {teaser_path_for(destination), destination};
    const std::string day(today);
    return publish_journaled(
        project_folder, config,
        {source, destination, [&day](std::string_view text) { return mark_published(text, day); },
         std::move(replaced), teaser_path_for(source), teaser_path_for(destination)});
}

Result<void> publish_post_files(std::string_view project_folder, std::string_view lang,
                                std::string_view file_name, const state::ProjectConfig& config,
                                std::string_view today, ExistingPost existing) {
    TRY(publish_post_recorded(project_folder, lang, file_name, config, today, existing));
    return {};
}

Result<Publication> unpublish_post_files(std::string_view project_folder, std::string_view lang,
                                         std::string_view file_name,
                                         const state::ProjectConfig& config,
                                         ExistingPost existing) {
    if (config.kind().posts == state::PostFiles::ContentTree)
        return unpublish_site_post_files(project_folder, lang, file_name, config, existing);
    TRY(check_lang_code(lang));
    TRY(check_file_name(file_name));
    const auto [queue, published] = config.resolve_paths(project_folder, lang);
    const std::string source = (published / file_name).string();
    const std::string destination = (queue / file_name).string();
    std::vector<std::filesystem::path> replaced;
    if (existing == ExistingPost::Trash)
        replaced = {teaser_path_for(destination), destination};
    return publish_journaled(project_folder, config,
                             {source, destination, mark_draft, std::move(replaced),
                              teaser_path_for(source), teaser_path_for(destination), false, true});
}

namespace {

std::vector<std::string_view> lines_said(std::string_view output) {
    std::vector<std::string_view> out;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        if (std::string_view line = trim_unicode_space(output.substr(0, end)); !line.empty())
            out.push_back(line);
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return out;
}

// "/path/script.js:12": how node begins the report of an uncaught error.
bool is_node_location(std::string_view line) {
    const std::size_t colon = line.rfind(':');
    return colon != std::string_view::npos && colon + 1 < line.size() &&
           line.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
}

// "SyntaxError: Unexpected token '}'".
bool names_an_error(std::string_view line) {
    const std::size_t colon = line.find(": ");
    const std::string_view name = line.substr(0, colon);
    return colon != std::string_view::npos && name.ends_with("Error") &&
           name.find_first_of(" \t") == std::string_view::npos;
}

// The first line of the script's error output that says something; for an error node reports
// with its place and source first, the line that names it.
std::string first_line(std::string_view output) {
    const std::vector<std::string_view> lines = lines_said(output);
    if (lines.empty())
        return {};
    if (is_node_location(lines.front()))
        for (std::string_view line : lines)
            if (names_an_error(line))
                return utf8_lossy(line);
    return utf8_lossy(lines.front());
}

std::string seconds_text(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return seconds >= 1 ? std::to_string(seconds) + (seconds == 1 ? " second" : " seconds")
                        : std::to_string(limit.count()) + " ms";
}

} // namespace

async::Task<Result<void>> run_data_script(std::string project_folder, state::ProjectConfig config,
                                          std::chrono::milliseconds limit) {
    const bool has_script =
        ::access((std::filesystem::path(project_folder) / DATA_SCRIPT).c_str(), F_OK) == 0;
    // Most generators' blogs have no such script; node is not started for nothing.
    if (config.kind().data_script_optional && !has_script)
        co_return Result<void>{};
    async::ProcessSpec script;
    script.argv = {std::string(NODE_PROGRAM), std::string(DATA_SCRIPT)};
    script.working_dir = project_folder;
    script.time_limit = limit;
    script.environment = state::child_environment();
    script.capture_output = true;
    script.close_stdin = true;
    const async::ProcessOutcome ran = co_await async::run_process(std::move(script));
    // Without the script there is no site data to regenerate: what node says then is no failure.
    if (!has_script)
        co_return Result<void>{};
    switch (ran.end) {
    case async::ProcessEnd::Exited:
        if (ran.code == 0)
            co_return Result<void>{};
        if (std::string line = first_line(ran.errors); !line.empty())
            co_return fail(std::move(line));
        co_return fail("it exited with status " + std::to_string(ran.code));
    case async::ProcessEnd::Signalled:
        co_return fail("it was stopped by signal " + std::to_string(ran.code));
    case async::ProcessEnd::TimedOut:
        co_return fail("it ran longer than " + seconds_text(limit) + " and was stopped");
    case async::ProcessEnd::NotStarted:
        break;
    }
    co_return fail("node was not found");
}

async::Task<Result<PublishOutcome>> publish_post(std::string project_folder, std::string lang,
                                                 std::string file_name, state::ProjectConfig config,
                                                 ExistingPost existing,
                                                 std::chrono::milliseconds script_limit) {
    auto published =
        publish_post_recorded(project_folder, lang, file_name, config, today_local(), existing);
    if (!published)
        co_return unexpected(std::move(published).error());
    Result<void> script = co_await run_data_script(project_folder, config, script_limit);
    co_return PublishOutcome{std::move(*published), std::move(script)};
}

async::Task<Result<PublishOutcome>> unpublish_post(std::string project_folder, std::string lang,
                                                   std::string file_name,
                                                   state::ProjectConfig config,
                                                   ExistingPost existing,
                                                   std::chrono::milliseconds script_limit) {
    auto moved = unpublish_post_files(project_folder, lang, file_name, config, existing);
    if (!moved)
        co_return unexpected(std::move(moved).error());
    Result<void> script = co_await run_data_script(project_folder, config, script_limit);
    co_return PublishOutcome{std::move(*moved), std::move(script)};
}

Result<Removal> delete_queued(std::string_view project_folder, std::string_view lang,
                              std::string_view file_name, const state::ProjectConfig& config) {
    TRY(check_lang_code(lang));
    TRY(check_post_name(config, file_name));
    const std::string path = config.post_path(project_folder, lang, true, file_name).string();
    const state::ProjectBounds bounds(project_folder, config);
    TRY(check_not_linked_outside(bounds, path));
    Removal removal{{TRY(move_to_trash(bounds, path))}};
    // Usually there is none; if it cannot follow, the post is gone from the list all the same.
    const std::string teaser = state::teaser_file(project_folder, config, path).string();
    if (::access(teaser.c_str(), F_OK) == 0)
        if (auto trashed = move_to_trash(bounds, teaser))
            removal.files.push_back(std::move(*trashed));
    return removal;
}

} // namespace quill::api
