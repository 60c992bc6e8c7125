#include "state/site_posts.hpp"

#include "base/calendar.hpp"
#include "base/parallel.hpp"
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/folder_walk.hpp"
#include "state/front_matter.hpp"
#include "state/post_files.hpp"
#include "state/project_bounds.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

// Deep enough for year/month folders and bundles; a deeper tree is not a blog's.
constexpr int MAX_DEPTH = 8;
constexpr std::string_view TEASERS_FOLDER = "teasers";

// Cuts only the last extension: "x.fr.md" gives "x.fr". A name without a dot comes back whole.
std::string_view stem_of(std::string_view name) {
    return name.substr(0, name.rfind('.'));
}

bool is_section_page(std::string_view name) {
    return stem_of(name).starts_with("_index");
}

struct Walk {
    const SiteKind& kind;
    std::vector<std::string>& posts;
    std::vector<std::string>* teasers;
    FolderWalk& folders;
};

void walk(const Walk& into, const fs::path& dir, const std::string& prefix, int depth) {
    auto listed = into.folders.list(dir);
    if (!listed)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    for (WalkEntry& entry : *listed) {
        if (entry.name[0] == '.' || entry.name == "node_modules")
            continue;
        entries.emplace_back(std::move(entry.name), entry.is_dir);
    }
    // In a bundle only the index is a post; its other Markdown files are its resources.
    const bool bundle =
        depth > 0 && std::ranges::any_of(entries, [&](const auto& e) {
            return !e.second && is_post_file_name(into.kind, e.first) && is_bundle_index(e.first);
        });
    for (const auto& [name, is_dir] : entries) {
        if (is_dir) {
            if (depth < MAX_DEPTH)
                walk(into, dir / name, prefix + name + "/", depth + 1);
            continue;
        }
        if (into.teasers != nullptr && name.ends_with(TEASER_EXTENSION))
            into.teasers->push_back(prefix + name);
        if (!is_post_file_name(into.kind, name) || is_section_page(name))
            continue;
        if (bundle && !is_bundle_index(name))
            continue;
        into.posts.push_back(prefix + name);
    }
}

bool is_lang_code(std::string_view s) {
    return (s.size() == 2 || s.size() == 3) &&
           std::ranges::all_of(s, [](char c) { return c >= 'a' && c <= 'z'; });
}

struct Found {
    std::string file_name; // relative to the project folder
    bool in_drafts_folder;
    std::string folder_lang; // the language whose folder it was found in
    std::string section;     // the folder below the walked one, for blogs with sections
};

std::string dir_prefix(const std::string& dir) {
    return dir.empty() || dir == "." ? std::string() : dir + "/";
}

} // namespace

std::vector<std::string> site_markdown_files(const fs::path& dir, const SiteKind& kind) {
    WalkBudget budget(dir);
    return site_markdown_files(dir, kind, budget);
}

std::vector<std::string> site_markdown_files(const fs::path& dir, const SiteKind& kind,
                                             WalkBudget& budget) {
    std::vector<std::string> out;
    FolderWalk folders(budget);
    walk(Walk{kind, out, nullptr, folders}, dir, "", 0);
    std::ranges::sort(out);
    return out;
}

// Only the part after the stem's last dot is tested: "b/index.en.md" gives "en", while
// "2024.01.md" gives nothing because "01" is not made of lowercase letters.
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

std::string site_teaser_file(std::string_view relative_path) {
    return std::string(APP_FOLDER) + "/" + std::string(TEASERS_FOLDER) + "/" +
           teaser_path_for(relative_path);
}

SiteLists read_site_posts(std::string_view project_folder, const ProjectConfig& config,
                          std::string_view today) {
    WalkBudget budget{fs::path(project_folder)};
    return read_site_posts(project_folder, config, today, budget);
}

SiteLists read_site_posts(std::string_view project_folder, const ProjectConfig& config,
                          std::string_view today, WalkBudget& budget) {
    SiteLists lists;
    if (!config.site || !config.content_paths)
        return lists;
    const SiteRules& rules = *config.site;
    const SiteKind& kind = rules.kind();
    const fs::path folder(project_folder);
    const auto& langs = config.content_paths->langs;
    auto wanted = [&](const std::string& lang) { return langs.contains(lang); };

    // The folders to walk, each once: languages that share one (by suffix or by front matter)
    // have it walked once, and a folder inside another language's is left to that language.
    struct Dir {
        std::string path;
        std::string lang;
        bool drafts;
    };
    std::vector<Dir> dirs;
    std::set<std::string> seen;
    for (const auto& [lang, paths] : langs) {
        if (kind.drafts_by_folder && paths.queue != paths.blog && seen.insert(paths.queue).second)
            dirs.push_back({paths.queue, lang, true});
        if (seen.insert(paths.blog).second)
            dirs.push_back({paths.blog, lang, false});
    }
    auto owner_of = [&](const std::string& file) {
        const Dir* best = nullptr;
        for (const Dir& dir : dirs) {
            const std::string prefix = dir_prefix(dir.path);
            if (file.starts_with(prefix) && (best == nullptr || prefix.size() > best->path.size()))
                best = &dir;
        }
        return best;
    };

    std::vector<Found> found;
    std::vector<std::string> relative;
    for (const Dir& dir : dirs) {
        relative.clear();
        std::vector<std::string> teasers;
        FolderWalk folders(budget);
        walk(Walk{kind, relative, &teasers, folders}, folder / dir.path, "", 0);
        const std::string prefix = dir_prefix(dir.path);
        for (std::string& file : relative) {
            std::string path = prefix + file;
            if (owner_of(path) != &dir)
                continue;
            const std::size_t slash = file.find('/');
            std::string section = slash == std::string::npos ? "" : file.substr(0, slash);
            found.push_back(Found{std::move(path), dir.drafts, dir.lang, std::move(section)});
        }
        for (const std::string& teaser : teasers)
            if (owner_of(prefix + teaser) == &dir)
                lists.teasers_beside_posts.push_back(prefix + teaser);
    }

    // The teasers there are, one listing per mirrored folder, so that a blog without them costs
    // no failed open per post.
    std::vector<char> has_teaser(found.size(), 0);
    {
        FolderWalk mirror(budget);
        std::map<std::string, std::set<std::string>> listed;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const std::string teaser = site_teaser_file(found[i].file_name);
            const std::size_t slash = teaser.rfind('/');
            auto [names, fresh] = listed.try_emplace(teaser.substr(0, slash));
            if (fresh)
                if (auto entries = mirror.list(folder / names->first))
                    for (WalkEntry& entry : *entries)
                        if (!entry.is_dir)
                            names->second.insert(std::move(entry.name));
            has_teaser[i] = names->second.contains(teaser.substr(slash + 1));
        }
    }

    const std::vector<std::string_view> date_keys = date_keys_of(rules);
    // Reading the files is most of an open: a few threads read them at once, each post into its
    // own slot, and the lists are filled in order afterwards.
    std::vector<std::optional<Post>> read(found.size());
    parallel_for(found.size(), [&](std::size_t i) {
        const Found& file = found[i];
        std::string lang = file.folder_lang;
        if (rules.languages_by == LanguageRule::FileSuffix) {
            auto suffix = language_suffix(file.file_name);
            lang = suffix && wanted(*suffix) ? *suffix : rules.language;
        }
        auto text = post_text(read_file_of(folder / file.file_name, ReadKind::Post));
        if (!text)
            return;
        // A post without its text is listed by what its name and folder say.
        SiteFrontMatter fm = read_site_front_matter(text->text);
        if (rules.languages_by == LanguageRule::FrontMatter) {
            const std::string* own = fm.find("lang");
            if (own == nullptr)
                own = fm.find("language");
            lang = own != nullptr ? *own : rules.language;
        }
        if (!wanted(lang))
            return;
        Post post;
        post.file_name = file.file_name;
        const std::string* title = fm.find("title");
        post.title = title != nullptr ? *title : untitled_name(rules, file.file_name);
        if (const std::string* description = fm.find("description"))
            post.description = *description;
        if (const std::string* source = fm.find(front_matter_key::TRANSLATION_OF))
            post.translation_of = *source;
        if (const std::string* blocks = fm.find(front_matter_key::SOURCE_BLOCKS))
            post.source_blocks = *blocks;
        const std::string* date = nullptr;
        for (std::string_view key : date_keys)
            if ((date = fm.find(key)) != nullptr)
                break;
        const std::string_view name = site_post_name(file.file_name);
        if (date != nullptr)
            post.date = *date;
        else if (begins_with_calendar_date(name))
            post.date = std::string(name.substr(0, 10));
        post.lang = lang;

        bool queued = file.in_drafts_folder || fm.is_true("draft") || fm.is_false("published");
        if (!queued && kind.skips_future_posts && !rules.builds_future &&
            begins_with_calendar_date(post.date))
            queued = post.date.substr(0, 10) > today;
        post.status = std::string(queued ? DRAFT_STATUS : PUBLISHED_STATUS);

        if (const std::string* at = fm.find(front_matter_key::PUBLISH_AT);
            at != nullptr && is_schedule_time(*at))
            post.scheduled = *at;
        if (has_teaser[i])
            post.social = social_posts_of(
                read_file_of(folder / site_teaser_file(file.file_name), ReadKind::Teaser));
        post.body_offset = fm.body_offset;
        post.content = std::move(text->text);
        post.unreadable = std::move(text->unreadable);
        if (kind.sections)
            post.section = file.section;
        read[i] = std::move(post);
    });
    std::set<std::string> sections;
    for (std::optional<Post>& post : read) {
        if (!post)
            continue;
        if (kind.sections)
            sections.insert(post->section);
        LanguageLists& into = lists.langs[post->lang];
        (post->status == DRAFT_STATUS ? into.queue : into.published).push_back(std::move(*post));
    }
    auto by_name = [](const Post& a, const Post& b) { return a.file_name < b.file_name; };
    for (auto& [lang, each] : lists.langs) {
        std::ranges::sort(each.queue, by_name);
        std::ranges::sort(each.published, by_name);
        // A section is worth showing only where the blog has several.
        if (sections.size() < 2)
            for (auto* list : {&each.queue, &each.published})
                for (Post& post : *list)
                    post.section.clear();
    }
    return lists;
}

void move_teasers_beside_posts(std::string_view project_folder, SiteLists& lists) {
    const fs::path folder(project_folder);
    // Only the project's own: a teaser in an allowed folder outside stays where it is.
    const ProjectBounds bounds(project_folder);
    std::set<std::string> moved;
    for (const std::string& teaser : lists.teasers_beside_posts) {
        // The name the mirror gives: a teaser's post is "x.md" for "x.social.json".
        const std::string stem = teaser.substr(0, teaser.size() - TEASER_EXTENSION.size());
        const fs::path target = folder / site_teaser_file(stem + ".md");
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec)) || !bounds.check(folder / teaser) ||
            !bounds.holds_folder(target.parent_path()))
            continue;
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            continue;
        fs::rename(folder / teaser, target, ec);
        if (!ec)
            moved.insert(stem);
    }
    lists.teasers_beside_posts.clear();
    if (moved.empty())
        return;
    for (auto& [lang, each] : lists.langs)
        for (auto* list : {&each.queue, &each.published})
            for (Post& post : *list) {
                const std::string& name = post.file_name;
                const std::string stem = name.substr(0, name.rfind('.'));
                if (post.social || !moved.contains(stem))
                    continue;
                post.social = social_posts_of(
                    read_file_of(folder / site_teaser_file(name), ReadKind::Teaser));
            }
}

} // namespace quill::state
