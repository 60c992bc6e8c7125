#pragma once

// Writing to a blog made for a static-site generator: new drafts in the blog's own form, and
// publication by the generator's rule, every other byte of the file left as it was.

#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "base/result.hpp"
#include "state/project_config.hpp"

#include <string>
#include <string_view>

namespace quill::api {

// The new draft's path relative to the project folder ("content/posts/slug.fr.md",
// "_drafts/slug.md", "content/posts/slug/index.md").
[[nodiscard]] Result<std::string> site_draft_file(const state::ProjectConfig& config,
                                                  std::string_view lang, std::string_view slug);

// The text of a new draft: front matter in the blog's format, marked as the generator marks a
// draft, then the body.
std::string site_draft_text(const state::SiteRules& rules, std::string_view title,
                            std::string_view description, std::string_view date,
                            std::string_view lang, std::string_view body);

// Writes a new draft and returns its full path. An existing file is never replaced.
[[nodiscard]] Result<std::string>
save_site_draft(std::string_view project_folder, std::string_view title,
                std::string_view description, std::string_view lang, std::string_view body,
                const state::ProjectConfig& config, std::string_view date);

// The publication rewrite: the draft flag set to false, "published: false" to true, and the date
// set to `today` (added where the generator reads it from the front matter only).
std::string mark_site_published(const state::SiteRules& rules, std::string_view text,
                                std::string_view today);

// Where a queued post goes when published, relative to the project folder: Jekyll's and Hexo's
// drafts move to "_posts" (with the date before their name where the blog names posts so), every
// other post stays where it is.
std::string site_published_file(const state::ProjectConfig& config, std::string_view lang,
                                std::string_view file_name, std::string_view today);

// Where a post is on the site: the project's address, then the blog's address for the post
// ("/{lang}/blog/{slug}" in the app's own layout; a generator's default, with Jekyll's and Hexo's
// "permalink" setting honoured, e.g. "https://example.org/posts/slug/" for Hugo or
// ".../2024/01/31/slug.html" for Jekyll). `file` is the post's name as the lists hold it; `date`
// is the post's ("%Y-%m-%d…"), else its file name's.
std::string post_address(const state::ProjectConfig& config, std::string_view project_folder,
                         std::string_view lang, std::string_view file, std::string_view date);

// The rewrite back to a draft: the draft flag set again ("published: true" to false where the post
// says so), the generator's draft lines put back; every other line, the date too, kept.
std::string mark_site_draft(const state::SiteRules& rules, std::string_view text);

// Where a published post goes back to when unpublished, relative to the project folder: Jekyll's
// and Hexo's to the drafts folder, without the date before their name; every other post stays
// where it is.
std::string site_unpublished_file(const state::ProjectConfig& config, std::string_view lang,
                                  std::string_view file_name);

// Moves a published post back to the queue by the generator's rule, its teaser and asset folder
// with it; a dated name's date is kept in the front matter.
[[nodiscard]] Result<Publication> unpublish_site_post_files(std::string_view project_folder,
                                                            std::string_view lang,
                                                            std::string_view file_name,
                                                            const state::ProjectConfig& config,
                                                            ExistingPost existing);

// Publishes a queued post by the generator's rule, and says what it moved.
[[nodiscard]] Result<Publication>
publish_site_post_recorded(std::string_view project_folder, std::string_view lang,
                           std::string_view file_name, const state::ProjectConfig& config,
                           std::string_view today, ExistingPost existing);

// Publishes a queued post by the generator's rule; its teaser follows it when it moves.
[[nodiscard]] Result<void> publish_site_post_files(std::string_view project_folder,
                                                   std::string_view lang,
                                                   std::string_view file_name,
                                                   const state::ProjectConfig& config,
                                                   std::string_view today, ExistingPost existing);

} // namespace quill::api
