#pragma once

// How a blog keeps its posts. What a generator always does is a row of the kinds' table
// (`site_kind`), and the app's own layout is one more row (`own_layout_kind`); what one blog of a
// generator does (its languages, the form of its posts) is recorded in the project file the first
// time it is opened, as `SiteRules`.

#include "state/front_matter.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

enum class Generator { Hugo, Jekyll, Hexo, Eleventy, Astro, Zola };

// How a post tells its language.
enum class LanguageRule {
    Single,      // every post is in the blog's language
    FileSuffix,  // "x.fr.md"; no suffix is the blog's language
    Folder,      // each language has its own folder
    FrontMatter, // a "lang" key; none is the blog's language
};

// How a list names a post that has no title.
enum class TitleFallback {
    FileName,  // the bundle's folder or the file's name, as it is
    SlugWords, // the slug without its date, each word capitalised ("quiet-harbour" → "Quiet
               // Harbour")
};

// A front-matter line a new draft carries so that the generator does not publish it.
struct DraftLine {
    std::string_view key;
    std::string_view literal;
};

// How the generator gives a post its address.
enum class AddressRule {
    // The post's folders below its language's content folder, other languages under their code
    // ("/fr/posts/x/").
    ContentPath,
    // The "permalink" pattern of its config, else `default_permalink`.
    Permalink,
    // The post's folders below the first of `address_roots` it is in.
    InputPath,
    // "/{lang}/blog/{slug}" below the site's address: the app's own layout.
    Article,
};

// How a blog's posts are found, named and changed.
enum class PostFiles {
    // A queue and a published folder per language, made when first needed for any language;
    // posts named by their file name alone, their "status" key in step with their folder, new
    // posts in the app's own front matter.
    StatusFolders,
    // The generator's content tree, walked: posts named by their path in the project, drafts by
    // flag or folder, new posts in the blog's own form.
    ContentTree,
};

// Where the app keeps what it writes for itself: teasers, the project file, the journal of a
// publication under way.
enum class AppFiles {
    // Teasers beside their post, the project file at the project's root, the journal with the
    // app's state.
    BesidePosts,
    // All of it in ".quilltide/", which no generator builds into the site.
    AppFolder,
};

// What a generator always does, whatever the blog.
struct SiteKind {
    // None for the app's own layout.
    std::optional<Generator> generator = Generator::Hugo;
    std::string_view name{};
    PostFiles posts = PostFiles::ContentTree;
    AppFiles app_files = AppFiles::AppFolder;
    // The languages whose tabs show even before they have posts.
    std::span<const std::string_view> languages_shown{};
    // Publish runs the site data script only where the blog has one.
    bool data_script_optional = true;
    // Generation writes with the app's built-in examples and company; otherwise with neutral
    // examples in the blog's language and the blog's own name.
    bool built_in_voice = false;
    // The file names its posts may have.
    std::span<const std::string_view> post_extensions{};
    // Drafts live in a folder of their own ("_drafts"), not behind a flag.
    bool drafts_by_folder = false;
    // Posts dated later than today are left out of the site.
    bool skips_future_posts = false;
    TitleFallback title_fallback = TitleFallback::FileName;
    // The date read from a post, in precedence order, before the blog's own date key.
    std::span<const std::string_view> date_keys{};
    // The post's date lives in its file name; a date line in the front matter is only kept current.
    bool date_in_file_name = false;
    // "x/" beside "x.md" holds the post's assets and moves with it.
    bool asset_folders = false;
    // Lines a new draft carries besides "draft: true", which publication removes ("draft" is set
    // to false).
    std::span<const DraftLine> draft_lines{};
    // The format of a new post's front matter when the blog has no posts to copy.
    FrontMatterFormat usual_format = FrontMatterFormat::Yaml;
    // Markdown extensions the generator renders by default, for the preview.
    bool footnotes = false;
    bool task_lists = false;
    AddressRule address = AddressRule::ContentPath;
    std::string_view default_permalink{};
    std::span<const std::string_view> address_roots{};
    // Its posts are grouped in sections, the first folder below the content folder.
    bool sections = false;
};

const SiteKind& site_kind(Generator generator);
// The row of the app's own layout (`content/{lang}/queue` and `content/{lang}/blog`).
const SiteKind& own_layout_kind();

struct SiteRules {
    Generator generator = Generator::Hugo;
    std::string language = "en"; // the blog's main language
    LanguageRule languages_by = LanguageRule::Single;
    FrontMatterFormat front_matter = FrontMatterFormat::Yaml; // of new posts
    bool bundles = false;                                     // new posts as "slug/index.md"
    std::string date_key = "date";
    // Published file names begin with the date ("2024-01-31-slug.md"): Jekyll's rule, and Hexo's
    // when its "new_post_name" says so.
    bool dated_names = false;
    // The blog's config asks for posts dated later to be built too (Jekyll's "future", Hugo's
    // "buildFuture"): then such a post is published, not held back.
    bool builds_future = false;

    bool operator==(const SiteRules&) const = default;

    const SiteKind& kind() const { return site_kind(generator); }
};

std::string_view generator_name(Generator generator);
std::optional<Generator> generator_from_name(std::string_view name);
std::string_view language_rule_name(LanguageRule rule);
std::optional<LanguageRule> language_rule_from_name(std::string_view name);

// The date keys of a blog's posts, in the order they are read and rewritten: the blog's own key
// first, then the generator's.
std::vector<std::string_view> date_keys_of(const SiteRules& rules);

// "2020-01-01-slug.md": a post name that begins with its date (Jekyll's, and Hexo's where asked).
bool begins_with_dated_name(std::string_view name);

// A page bundle's index ("index.md", "index.fr.md"): the bundle's post.
bool is_bundle_index(std::string_view name);

// A post's own name: the bundle's folder for "x/index.md", else the file's name.
std::string_view site_post_name(std::string_view relative_path);

// A post's name as a list shows it when it has no title.
std::string untitled_name(const SiteRules& rules, std::string_view relative_path);

// Whether a file name is that of a post of the generator (".md", and ".mdx" for Astro...).
bool is_post_file_name(const SiteKind& kind, std::string_view name);

} // namespace quill::state
