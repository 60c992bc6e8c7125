#include "api/site_posts.hpp"

#include "api/generation.hpp"
#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "api/slug.hpp"
#include "api/trash.hpp"
#include "base/calendar.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"
#include "state/site_detection.hpp"
#include "state/site_posts.hpp"

namespace quill::api {

namespace {

using state::FrontMatterFormat;
using state::LanguageRule;

// The folder of a language's posts: its own, or the main language's where languages share one.
const state::LangPaths* language_paths(const state::ProjectConfig& config, std::string_view lang) {
    // A non-null result therefore proves that config.site is set, and callers dereference it on
    // that ground.
    if (!config.content_paths || !config.site)
        return nullptr;
    const auto& langs = config.content_paths->langs;
    if (auto it = langs.find(std::string(lang)); it != langs.end())
        return &it->second;
    // Only these two rules let languages share a folder, the language being told by the file
    // suffix or the front matter. Under another rule an unlisted language gives null instead of
    // landing among the main language's posts.
    const auto rule = config.site->languages_by;
    if (rule == LanguageRule::FileSuffix || rule == LanguageRule::FrontMatter)
        if (auto it = langs.find(config.site->language); it != langs.end())
            return &it->second;
    return nullptr;
}

} // namespace

Result<std::string> site_draft_file(const state::ProjectConfig& config, std::string_view lang,
                                    std::string_view slug) {
    const state::LangPaths* paths = language_paths(config, lang);
    if (paths == nullptr)
        return fail(std::string("This blog has no folder for posts in \"").append(lang) + "\".");
    const state::SiteRules& rules = *config.site;
    std::string suffix;
    if (rules.languages_by == LanguageRule::FileSuffix && lang != rules.language)
        suffix.append(".").append(lang);
    std::string file = paths->queue + "/" + std::string(slug);
    if (rules.bundles && !rules.kind().drafts_by_folder)
        file += "/index";
    file += suffix + ".md";
    return file;
}

std::string site_draft_text(const state::SiteRules& rules, std::string_view title,
                            std::string_view description, std::string_view date,
                            std::string_view lang, std::string_view body) {
    const bool toml = rules.front_matter == FrontMatterFormat::Toml;
    const std::string fence = toml ? "+++" : "---";
    const std::string separator = toml ? " = " : ": ";
    std::string text = fence + "\n";
    auto line = [&](std::string_view key, std::string_view literal) {
        text.append(key);
        text += separator;
        text.append(literal);
        text += '\n';
    };
    line("title", state::quoted_scalar(rules.front_matter, title));
    line(rules.date_key, date);
    line("description", state::quoted_scalar(rules.front_matter, description));
    if (rules.languages_by == LanguageRule::FrontMatter && lang != rules.language)
        line("lang", state::quoted_scalar(rules.front_matter, lang));
    if (!rules.kind().drafts_by_folder)
        line("draft", "true");
    for (const state::DraftLine& extra : rules.kind().draft_lines)
        line(extra.key, extra.literal);
    text += fence + "\n\n";
    text.append(body);
    return text;
}

Result<std::string> save_site_draft(std::string_view project_folder, std::string_view title,
                                    std::string_view description, std::string_view lang,
                                    std::string_view body, const state::ProjectConfig& config,
                                    std::string_view date) {
    TRY(check_lang_code(lang));
    const std::string file = TRY(site_draft_file(config, lang, slugify(title)));
    const std::filesystem::path path = std::filesystem::path(project_folder) / file;
    const state::ProjectBounds bounds(project_folder, config);
    TRY(make_directories(bounds, path.parent_path()));
    TRY(state::write_inside(bounds, path,
                            site_draft_text(*config.site, title, description, date, lang, body),
                            state::Existing::Refuse));
    return path.string();
}

std::string mark_site_published(const state::SiteRules& rules, std::string_view text,
                                std::string_view today) {
    const state::SiteFrontMatter fm = state::read_site_front_matter(text);
    if (!fm.format)
        return std::string(text);
    std::string out(text);
    if (state::has_front_matter_key(out, "draft"))
        out = state::set_front_matter_value(out, "draft", "false");
    if (fm.is_false("published"))
        out = state::set_front_matter_value(out, "published", "true");
    for (const state::DraftLine& extra : rules.kind().draft_lines)
        out = state::remove_front_matter_line(out, extra.key, extra.literal);
    // The date the lists read is the one rewritten: the first of the blog's date keys it has.
    std::string_view date_key = rules.date_key;
    for (std::string_view key : state::date_keys_of(rules))
        if (state::has_front_matter_key(out, key)) {
            date_key = key;
            break;
        }
    // Where the date lives in the file name, a date line is only kept current.
    // A date the user set ahead is the publication's own and is kept, unless the generator holds
    // later posts back: then the date is what keeps it off the site, and publishing moves it.
    const bool held_back = rules.kind().skips_future_posts && !rules.builds_future;
    if (!held_back && is_later_date(fm.find(date_key), today))
        return out;
    if (!rules.kind().date_in_file_name || state::has_front_matter_key(out, date_key))
        out = state::set_front_matter_value(out, date_key, today);
    return out;
}

std::string site_published_file(const state::ProjectConfig& config, std::string_view lang,
                                std::string_view file_name, std::string_view today) {
    const state::LangPaths* paths = language_paths(config, lang);
    if (paths == nullptr || !config.site->kind().drafts_by_folder || paths->queue == paths->blog)
        return std::string(file_name);
    const std::string drafts = paths->queue + "/";
    if (!file_name.starts_with(drafts))
        return std::string(file_name);
    std::string_view rest = file_name.substr(drafts.size());
    const std::size_t slash = rest.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? "" : rest.substr(0, slash + 1);
    std::string_view name = rest.substr(folder.size());
    std::string out = paths->blog + "/";
    out.append(folder);
    if (config.site->dated_names) {
        if (state::begins_with_dated_name(name))
            name.remove_prefix(11);
        out.append(today);
        out += '-';
    }
    out.append(name);
    return out;
}

namespace {

// The post's name in its address: the bundle's folder or the file's name, without extension,
// language suffix or date prefix.
std::string address_slug(std::string_view file) {
    const std::string_view name = state::site_post_name(file);
    std::string_view stem = name.substr(0, name.find('.'));
    if (state::begins_with_dated_name(stem))
        stem.remove_prefix(11);
    return std::string(stem);
}

// The address of `file` below `root`: its folders, then its name without extension (and without
// its date where `undated`), a bundle as its folder ("blog/en/x/").
std::string path_below(std::string_view file, std::string_view root, bool undated) {
    if (file.starts_with(root))
        file.remove_prefix(root.size());
    std::string_view name = file.substr(file.rfind('/') + 1);
    std::string_view folder = file.substr(0, file.size() - name.size());
    std::string out(folder);
    if (name.starts_with("index."))
        return out;
    std::string_view stem = name.substr(0, name.find('.'));
    if (undated && state::begins_with_dated_name(stem))
        stem.remove_prefix(11);
    out.append(stem) += '/';
    return out;
}

// The content folder a Hugo or Zola post's address is relative to.
std::string content_root(const state::ProjectConfig& config, std::string_view lang,
                         std::string_view file) {
    const state::LangPaths* paths = language_paths(config, lang);
    if (paths != nullptr && config.site->languages_by == state::LanguageRule::Folder) {
        std::string root = paths->blog;
        // Recorded as the section itself by earlier versions.
        if (paths->queue == paths->blog && root.find('/') != std::string::npos)
            root.resize(root.rfind('/'));
        return root + "/";
    }
    const std::size_t slash = file.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(file.substr(0, slash + 1));
}

// The search resumes after the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty, or the search could match without end.
void replace_all(std::string& text, std::string_view token, std::string_view by) {
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
}

// Jekyll's and Hexo's permalink patterns filled in; a pattern's own words stay.
std::string fill_permalink(std::string pattern, std::string_view date, std::string_view slug,
                           std::string_view extension) {
    // Needs a full "YYYY-MM-DD", here cut into "2024", "01" and "31"; substr throws when its start
    // lies past the end of the view.
    const std::string year(date.substr(0, 4)), month(date.substr(5, 2)), day(date.substr(8, 2));
    auto strip_zero = [](const std::string& n) { return n.starts_with('0') ? n.substr(1) : n; };
    // Longer tokens first: ":i_month" holds ":month", ":title" is not ":titles".
    replace_all(pattern, ":output_ext", extension);
    // Dropping the categories leaves two slashes in a row, which the loop at the end merges.
    replace_all(pattern, ":categories", "");
    replace_all(pattern, ":i_month", strip_zero(month));
    replace_all(pattern, ":i_day", strip_zero(day));
    replace_all(pattern, ":year", year);
    replace_all(pattern, ":month", month);
    replace_all(pattern, ":day", day);
    replace_all(pattern, ":title", slug);
    replace_all(pattern, ":slug", slug);
    replace_all(pattern, ":name", slug);
    // Starting with a slash and skipping repeats gives exactly one at the front, whether or not
    // the pattern has its own: "//2024/01/31/x.html" becomes "/2024/01/31/x.html".
    std::string out = "/";
    for (char c : pattern)
        if (c != '/' || !out.ends_with('/'))
            out += c;
    return out;
}

} // namespace

std::string post_address(const state::ProjectConfig& config, std::string_view project_folder,
                         std::string_view lang, std::string_view file, std::string_view date) {
    std::string base = config.site_url;
    while (base.ends_with('/'))
        base.pop_back();
    const state::SiteKind& kind = config.kind();
    if (kind.address == state::AddressRule::Article)
        return article_url(base, lang, file);
    const state::SiteRules& rules = *config.site;
    const std::string slug = address_slug(file);
    std::string day(begins_with_calendar_date(date) ? date.substr(0, 10) : std::string_view());
    if (day.empty()) {
        const std::string_view name = file.substr(file.rfind('/') + 1);
        day = begins_with_calendar_date(name) ? std::string(name.substr(0, 10)) : today_local();
    }
    switch (kind.address) {
    case state::AddressRule::Article:
        break;
    case state::AddressRule::ContentPath:
        if (lang != rules.language)
            base.append("/").append(lang);
        return base + "/" + path_below(file, content_root(config, lang, file), true);
    case state::AddressRule::Permalink: {
        std::string pattern =
            state::site_permalink(std::filesystem::path(project_folder), rules.generator);
        if (pattern.empty() || pattern == "date")
            pattern = kind.default_permalink;
        else if (pattern == "pretty")
            pattern = "/:categories/:year/:month/:day/:title/";
        else if (pattern == "none")
            pattern = "/:categories/:title:output_ext";
        return base + fill_permalink(pattern, day, slug, ".html");
    }
    case state::AddressRule::InputPath: {
        std::string_view root;
        for (std::string_view candidate : kind.address_roots)
            if (file.starts_with(candidate)) {
                root = candidate;
                break;
            }
        return base + "/" + path_below(file, root, false);
    }
    }
    return base;
}

Result<Publication> publish_site_post_recorded(std::string_view project_folder,
                                               std::string_view lang, std::string_view file_name,
                                               const state::ProjectConfig& config,
                                               std::string_view today, ExistingPost existing) {
    TRY(check_lang_code(lang));
    TRY(check_post_path(file_name));
    const std::filesystem::path folder(project_folder);
    const std::filesystem::path source = folder / file_name;
    const std::string published = site_published_file(config, lang, file_name, today);
    const std::string day(today);
    auto rewrite = [&](std::string_view text) {
        return mark_site_published(*config.site, text, day);
    };
    const state::ProjectBounds bounds(project_folder, config);
    if (published == file_name) {
        TRY(check_not_linked_outside(bounds, source));
        std::string text = TRY(state::read_file_of(source, state::ReadKind::Post));
        const std::string rewritten = rewrite(text);
        TRY(state::write_inside(bounds, source, rewritten, state::Existing::ReplaceThroughLinks));
        return rewritten_in_place(project_folder, source, std::move(text), rewritten);
    }
    const std::filesystem::path destination = folder / published;
    const std::filesystem::path teaser = folder / state::site_teaser_file(file_name);
    const std::filesystem::path moved_teaser = folder / state::site_teaser_file(published);
    std::vector<std::filesystem::path> replaced;
    if (existing == ExistingPost::Trash)
        replaced = {moved_teaser, destination};
    return publish_journaled(project_folder, config,
                             {source, destination, rewrite, std::move(replaced), teaser,
                              moved_teaser, config.site->kind().asset_folders});
}

Result<void> publish_site_post_files(std::string_view project_folder, std::string_view lang,
                                     std::string_view file_name, const state::ProjectConfig& config,
                                     std::string_view today, ExistingPost existing) {
    TRY(publish_site_post_recorded(project_folder, lang, file_name, config, today, existing));
    return {};
}

namespace {

// A key set where the front matter has it, else added as its first line: in TOML, a key after a
// table would belong to that table.
std::string set_or_add(std::string_view text, FrontMatterFormat format, std::string_view key,
                       std::string_view literal) {
    if (state::has_front_matter_key(text, key))
        return state::set_front_matter_value(text, key, literal);
    const std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, eol + 1));
    out.append(key);
    out += format == FrontMatterFormat::Toml ? " = " : ": ";
    out.append(literal);
    out += eol > 0 && text[eol - 1] == '\r' ? "\r\n" : "\n";
    out.append(text.substr(eol + 1));
    return out;
}

} // namespace

std::string mark_site_draft(const state::SiteRules& rules, std::string_view text) {
    const state::SiteFrontMatter fm = state::read_site_front_matter(text);
    if (!fm.format)
        return std::string(text);
    std::string out(text);
    // Where the drafts folder is the mark, the flags stay as they are.
    if (rules.kind().drafts_by_folder)
        return out;
    if (fm.is_true("published"))
        out = state::set_front_matter_value(out, "published", "false");
    if (state::has_front_matter_key(out, "draft") || !fm.is_true("published"))
        out = set_or_add(out, *fm.format, "draft", "true");
    for (const state::DraftLine& extra : rules.kind().draft_lines)
        out = set_or_add(out, *fm.format, extra.key, extra.literal);
    return out;
}

std::string site_unpublished_file(const state::ProjectConfig& config, std::string_view lang,
                                  std::string_view file_name) {
    const state::LangPaths* paths = language_paths(config, lang);
    if (paths == nullptr || !config.site->kind().drafts_by_folder || paths->queue == paths->blog)
        return std::string(file_name);
    const std::string posts = paths->blog + "/";
    if (!file_name.starts_with(posts))
        return std::string(file_name);
    std::string_view rest = file_name.substr(posts.size());
    const std::size_t slash = rest.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? "" : rest.substr(0, slash + 1);
    std::string_view name = rest.substr(folder.size());
    if (config.site->dated_names && state::begins_with_dated_name(name))
        name.remove_prefix(11);
    return paths->queue + "/" + std::string(folder) + std::string(name);
}

Result<Publication> unpublish_site_post_files(std::string_view project_folder,
                                              std::string_view lang, std::string_view file_name,
                                              const state::ProjectConfig& config,
                                              ExistingPost existing) {
    TRY(check_lang_code(lang));
    TRY(check_post_path(file_name));
    const state::SiteRules& rules = *config.site;
    const std::filesystem::path folder(project_folder);
    const std::filesystem::path source = folder / file_name;
    const std::string queued = site_unpublished_file(config, lang, file_name);
    const state::ProjectBounds bounds(project_folder, config);
    if (queued == file_name) {
        TRY(check_not_linked_outside(bounds, source));
        std::string text = TRY(state::read_file_of(source, state::ReadKind::Post));
        const std::string rewritten = mark_site_draft(rules, text);
        TRY(state::write_inside(bounds, source, rewritten, state::Existing::ReplaceThroughLinks));
        return rewritten_in_place(project_folder, source, std::move(text), rewritten);
    }
    // The date the name held goes into the front matter, where a draft keeps it.
    const std::string_view name = state::site_post_name(file_name);
    const std::string day(state::begins_with_dated_name(name) ? name.substr(0, 10) : "");
    auto rewrite = [&rules, &day](std::string_view text) {
        std::string out = mark_site_draft(rules, text);
        const auto format = state::read_site_front_matter(out).format;
        if (day.empty() || !format)
            return out;
        for (std::string_view key : state::date_keys_of(rules))
            if (state::has_front_matter_key(out, key))
                return out;
        return set_or_add(out, *format, rules.date_key, day);
    };
    const std::filesystem::path destination = folder / queued;
    const std::filesystem::path teaser = folder / state::site_teaser_file(file_name);
    const std::filesystem::path moved_teaser = folder / state::site_teaser_file(queued);
    std::vector<std::filesystem::path> replaced;
    if (existing == ExistingPost::Trash)
        replaced = {moved_teaser, destination};
    return publish_journaled(project_folder, config,
                             {source, destination, rewrite, std::move(replaced), teaser,
                              moved_teaser, rules.kind().asset_folders, true});
}

} // namespace quill::api
