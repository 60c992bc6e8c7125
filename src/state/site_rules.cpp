#include "state/site_rules.hpp"

#include "base/calendar.hpp"

#include <algorithm>
#include <utility>

namespace quill::state {

namespace {

constexpr std::array<std::string_view, 2> MARKDOWN{".md", ".markdown"};
constexpr std::array<std::string_view, 1> MD_ONLY{".md"};
constexpr std::array<std::string_view, 3> ASTRO_FILES{".md", ".mdx", ".markdown"};

// Hugo's own order for a page's date.
constexpr std::array<std::string_view, 5> HUGO_DATES{"date", "publishDate", "pubdate", "published",
                                                     "lastmod"};
constexpr std::array<std::string_view, 1> DATE_ONLY{"date"};
constexpr std::array<std::string_view, 2> ASTRO_DATES{"pubDate", "date"};

// Eleventy has no drafts of its own: a page without a permalink is not written, and one excluded
// from collections is in no list of posts.
constexpr std::array<DraftLine, 2> ELEVENTY_DRAFT{
    {{"permalink", "false"}, {"eleventyExcludeFromCollections", "true"}}};
constexpr std::array<std::string_view, 2> ELEVENTY_ROOTS{"content/", "src/"};
constexpr std::array<std::string_view, 2> ASTRO_ROOTS{"src/content/", "src/pages/"};

const std::array<SiteKind, 6> KINDS{{
    {.generator = Generator::Hugo,
     .name = "hugo",
     .post_extensions = MARKDOWN,
     .skips_future_posts = true,
     .date_keys = HUGO_DATES,
     .usual_format = FrontMatterFormat::Toml,
     .footnotes = true,
     .task_lists = true,
     .address = AddressRule::ContentPath,
     .sections = true},
    {.generator = Generator::Jekyll,
     .name = "jekyll",
     .post_extensions = MARKDOWN,
     .drafts_by_folder = true,
     .skips_future_posts = true,
     .title_fallback = TitleFallback::SlugWords,
     .date_keys = DATE_ONLY,
     .date_in_file_name = true,
     .footnotes = true,
     .task_lists = true,
     .address = AddressRule::Permalink,
     .default_permalink = "/:categories/:year/:month/:day/:title:output_ext"},
    {.generator = Generator::Hexo,
     .name = "hexo",
     .post_extensions = MARKDOWN,
     .drafts_by_folder = true,
     .date_keys = DATE_ONLY,
     .asset_folders = true,
     .footnotes = true,
     .task_lists = true,
     .address = AddressRule::Permalink,
     .default_permalink = ":year/:month/:day/:title/"},
    {.generator = Generator::Eleventy,
     .name = "eleventy",
     .post_extensions = MD_ONLY,
     .date_keys = DATE_ONLY,
     .draft_lines = ELEVENTY_DRAFT,
     .address = AddressRule::InputPath,
     .address_roots = ELEVENTY_ROOTS},
    {.generator = Generator::Astro,
     .name = "astro",
     .post_extensions = ASTRO_FILES,
     .date_keys = ASTRO_DATES,
     .footnotes = true,
     .task_lists = true,
     .address = AddressRule::InputPath,
     .address_roots = ASTRO_ROOTS},
    {.generator = Generator::Zola,
     .name = "zola",
     .post_extensions = MD_ONLY,
     .date_keys = DATE_ONLY,
     .usual_format = FrontMatterFormat::Toml,
     .footnotes = true,
     .task_lists = true,
     .address = AddressRule::ContentPath,
     .sections = true},
}};

constexpr std::array<std::string_view, 2> OWN_LANGUAGES{"fr", "en"};

constexpr SiteKind OWN_LAYOUT{.generator = std::nullopt,
                              .name = "own",
                              .posts = PostFiles::StatusFolders,
                              .app_files = AppFiles::BesidePosts,
                              .languages_shown = OWN_LANGUAGES,
                              .data_script_optional = false,
                              .built_in_voice = true,
                              .post_extensions = MARKDOWN,
                              .date_keys = DATE_ONLY,
                              .address = AddressRule::Article};

// The names need not mirror the enumerators: FileSuffix is "suffix". Changing one stops text that
// holds the old name from being recognised.
constexpr std::array<std::pair<LanguageRule, std::string_view>, 4> RULES{{
    {LanguageRule::Single, "single"},
    {LanguageRule::FileSuffix, "suffix"},
    {LanguageRule::Folder, "folder"},
    {LanguageRule::FrontMatter, "front_matter"},
}};

} // namespace

bool begins_with_dated_name(std::string_view name) {
    return begins_with_calendar_date(name) && name.size() > 10 && name[10] == '-';
}

bool is_bundle_index(std::string_view name) {
    std::string_view stem = name.substr(0, name.rfind('.'));
    return stem == "index" || (stem.starts_with("index.") && stem.size() <= 9);
}

std::string_view site_post_name(std::string_view relative) {
    std::string_view name = relative.substr(relative.rfind('/') + 1);
    if (is_bundle_index(name) && relative.size() > name.size()) {
        std::string_view folder = relative.substr(0, relative.size() - name.size() - 1);
        return folder.substr(folder.rfind('/') + 1);
    }
    return name;
}

const SiteKind& site_kind(Generator generator) {
    for (const SiteKind& kind : KINDS)
        if (kind.generator == generator)
            return kind;
    return KINDS.front();
}

const SiteKind& own_layout_kind() {
    return OWN_LAYOUT;
}

std::string_view generator_name(Generator generator) {
    return site_kind(generator).name;
}
std::optional<Generator> generator_from_name(std::string_view name) {
    for (const SiteKind& kind : KINDS)
        if (kind.name == name)
            return kind.generator;
    return std::nullopt;
}
std::string_view language_rule_name(LanguageRule rule) {
    for (const auto& [value, name] : RULES)
        if (value == rule)
            return name;
    return {};
}
std::optional<LanguageRule> language_rule_from_name(std::string_view name) {
    for (const auto& [value, n] : RULES)
        if (n == name)
            return value;
    return std::nullopt;
}

std::vector<std::string_view> date_keys_of(const SiteRules& rules) {
    std::vector<std::string_view> keys{rules.date_key};
    for (std::string_view key : rules.kind().date_keys)
        if (std::ranges::find(keys, key) == keys.end())
            keys.push_back(key);
    return keys;
}

bool is_post_file_name(const SiteKind& kind, std::string_view name) {
    return std::ranges::any_of(kind.post_extensions, [&](std::string_view ext) {
        return name.size() > ext.size() && name.ends_with(ext);
    });
}

std::string untitled_name(const SiteRules& rules, std::string_view relative) {
    const std::string_view name = site_post_name(relative);
    if (rules.kind().title_fallback == TitleFallback::FileName)
        return std::string(name);
    // Jekyll's titleize: the slug's words, each capitalised.
    std::string_view slug = name.substr(0, name.find('.'));
    if (begins_with_dated_name(slug) && slug.size() > 11)
        slug.remove_prefix(11);
    std::string out;
    bool start = true;
    for (char c : slug) {
        if (c == '-') {
            out += ' ';
            start = true;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = false;
    }
    return out;
}

} // namespace quill::state
