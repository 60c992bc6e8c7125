#include "state/site_posts.hpp"

#include "base/calendar.hpp"
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/post_files.hpp"
#include "state/site_front_matter.hpp"

#include <algorithm>
#include <set>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

// Deep enough for year/month folders and bundles; a runaway tree (or a link loop) stops here.
constexpr int MAX_DEPTH = 8;

bool is_markdown_name(std::string_view name) {
    auto ends = [&](std::string_view ext) {
        return name.size() > ext.size() && name.ends_with(ext);
    };
    return ends(".md") || ends(".markdown");
}

std::string_view stem_of(std::string_view name) {
    return name.substr(0, name.rfind('.'));
}

bool is_section_page(std::string_view name) {
    return stem_of(name).starts_with("_index");
}
bool is_bundle_index(std::string_view name) {
    std::string_view stem = stem_of(name);
    return stem == "index" || (stem.starts_with("index.") && stem.size() <= 9);
}

void walk(const fs::path& dir, const std::string& prefix, int depth,
          std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    std::vector<std::pair<std::string, bool>> entries;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name == "node_modules")
            continue;
        std::error_code type_ec;
        entries.emplace_back(std::move(name), it->is_directory(type_ec));
    }
    // In a bundle only the index is a post; its other Markdown files are its resources.
    const bool bundle =
        depth > 0 && std::ranges::any_of(entries, [](const auto& e) {
            return !e.second && is_markdown_name(e.first) && is_bundle_index(e.first);
        });
    for (const auto& [name, is_dir] : entries) {
        if (is_dir) {
            if (depth < MAX_DEPTH)
                walk(dir / name, prefix + name + "/", depth + 1, out);
            continue;
        }
        if (!is_markdown_name(name) || is_section_page(name))
            continue;
        if (bundle && !is_bundle_index(name))
            continue;
        out.push_back(prefix + name);
    }
}

bool is_lang_code(std::string_view s) {
    return (s.size() == 2 || s.size() == 3) &&
           std::ranges::all_of(s, [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

std::string_view site_post_name(std::string_view relative) {
    std::string_view name = relative.substr(relative.rfind('/') + 1);
    if (is_bundle_index(name) && relative.size() > name.size()) {
        std::string_view folder = relative.substr(0, relative.size() - name.size() - 1);
        return folder.substr(folder.rfind('/') + 1);
    }
    return name;
}

namespace {

struct Found {
    std::string file_name; // relative to the project folder
    bool in_drafts_folder;
    std::string folder_lang; // the language whose folder it was found in
};

} // namespace

std::vector<std::string> site_markdown_files(const fs::path& dir) {
    std::vector<std::string> out;
    walk(dir, "", 0, out);
    std::ranges::sort(out);
    return out;
}

std::optional<std::string> language_suffix(std::string_view relative_path) {
    std::string_view name = relative_path.substr(relative_path.rfind('/') + 1);
    std::string_view stem = stem_of(name);
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string_view code = stem.substr(dot + 1);
    if (!is_lang_code(code))
        return std::nullopt;
    return std::string(code);
}

SiteLists read_site_posts(std::string_view project_folder, const ProjectConfig& config,
                          std::string_view today) {
    SiteLists lists;
    if (!config.site || !config.content_paths)
        return lists;
    const SiteRules& rules = *config.site;
    const fs::path folder(project_folder);
    const auto& langs = config.content_paths->langs;
    auto wanted = [&](std::string_view lang) { return langs.contains(std::string(lang)); };
    auto list_of = [&](std::string_view lang) -> LanguageLists& {
        return lists[std::string(lang)];
    };

    // Languages that share a folder (by suffix or by front matter) have it walked once.
    std::vector<Found> found;
    std::set<std::string> seen_dirs;
    for (const auto& [lang, paths] : langs) {
        if (!wanted(lang))
            continue;
        for (const std::string& dir : {paths.queue, paths.blog}) {
            if (!seen_dirs.insert(dir).second)
                continue;
            const bool drafts = drafts_by_folder(rules.generator) && dir == paths.queue &&
                                paths.queue != paths.blog;
            const std::string prefix = dir.empty() ? "" : dir + "/";
            for (std::string& relative : site_markdown_files(folder / dir))
                found.push_back(Found{prefix + relative, drafts, lang});
        }
    }

    for (const Found& file : found) {
        std::string lang = file.folder_lang;
        if (rules.languages_by == LanguageRule::FileSuffix) {
            lang = language_suffix(file.file_name).value_or(rules.language);
            if (!wanted(lang))
                continue;
        }
        auto bytes = read_text_file(folder / file.file_name);
        if (!bytes || !valid_utf8(*bytes))
            continue;
        SiteFrontMatter fm = read_site_front_matter(*bytes);
        if (rules.languages_by == LanguageRule::FrontMatter) {
            const std::string* own = fm.find("lang");
            if (own == nullptr)
                own = fm.find("language");
            lang = own != nullptr ? *own : rules.language;
            if (!wanted(lang))
                continue;
        }
        Post post;
        post.file_name = file.file_name;
        const std::string_view name = site_post_name(file.file_name);
        const std::string* title = fm.find("title");
        post.title = title != nullptr ? *title : std::string(name);
        if (const std::string* description = fm.find("description"))
            post.description = *description;
        const std::string* date = fm.find("date");
        if (date == nullptr)
            date = fm.find(rules.date_key);
        if (date != nullptr)
            post.date = *date;
        else if (begins_with_calendar_date(name))
            post.date = std::string(name.substr(0, 10));
        post.lang = lang;

        bool queued = file.in_drafts_folder || fm.is_true("draft") || fm.is_false("published");
        if (!queued && skips_future_posts(rules.generator) && begins_with_calendar_date(post.date))
            queued = post.date.substr(0, 10) > today;
        post.status = std::string(queued ? DRAFT_STATUS : PUBLISHED_STATUS);

        if (auto teaser = read_text_file(folder / teaser_path_for(file.file_name)))
            post.social = parse_social_posts(*teaser);
        post.body_offset = fm.body_offset;
        post.content = std::move(*bytes);
        LanguageLists& into = list_of(lang);
        (queued ? into.queue : into.published).push_back(std::move(post));
    }
    auto by_name = [](const Post& a, const Post& b) { return a.file_name < b.file_name; };
    for (auto& [lang, each] : lists) {
        std::ranges::sort(each.queue, by_name);
        std::ranges::sort(each.published, by_name);
    }
    return lists;
}

} // namespace quill::state
