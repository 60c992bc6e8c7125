#pragma once

// How a blog made for a static-site generator keeps its posts: recorded in the project file the
// first time the blog is opened, so that every later read, publish and new post follows it.

#include "state/site_front_matter.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::state {

enum class Generator { Hugo, Jekyll, Hexo, Eleventy, Astro, Zola };

// How a post tells its language.
enum class LanguageRule {
    Single,      // every post is in the blog's language
    FileSuffix,  // "x.fr.md"; no suffix is the blog's language
    Folder,      // each language has its own folder
    FrontMatter, // a "lang" key; none is the blog's language
};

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
    // Markdown extensions the blog renders, for the preview.
    bool footnotes = false;
    bool task_lists = false;

    bool operator==(const SiteRules&) const = default;
};

std::string_view generator_name(Generator generator);
std::optional<Generator> generator_from_name(std::string_view name);
std::string_view language_rule_name(LanguageRule rule);
std::optional<LanguageRule> language_rule_from_name(std::string_view name);

// Drafts live in a folder of their own (Jekyll's and Hexo's "_drafts"), not behind a flag.
inline bool drafts_by_folder(Generator generator) {
    return generator == Generator::Jekyll || generator == Generator::Hexo;
}
// The generator leaves posts dated in the future out of the site.
inline bool skips_future_posts(Generator generator) {
    return generator == Generator::Hugo || generator == Generator::Jekyll;
}

} // namespace quill::state
