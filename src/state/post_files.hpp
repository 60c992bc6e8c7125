#pragma once

#include "state/folder_walk.hpp"
#include "state/front_matter.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// What a teaser file's name ends with, in place of its post's ".md".
inline constexpr std::string_view TEASER_EXTENSION = ".social.json";

// The teaser file beside a post: its final ".md" (or ".markdown") replaced by ".social.json".
std::string teaser_path_for(std::string_view post_path);

// The teaser file of the post at `post_path` (a full path below the project folder): beside it in
// the app's own layout; in a generator's blog below ".quilltide/teasers", mirroring the post's
// path, where no generator builds it.
std::filesystem::path teaser_file(std::string_view project_folder, const ProjectConfig& config,
                                  const std::filesystem::path& post_path);

// A teaser file's text; none when it is unreadable.
std::optional<SocialPosts> parse_social_posts(std::string_view text);

// A post file's text, or why it is listed without it (`unreadable`, the read's refusal, "not
// valid UTF-8 text" or the OS's text); none when there is no such file.
struct PostText {
    std::string text;
    std::string unreadable;
};
std::optional<PostText> post_text(Result<std::string> read);
// A teaser file's teasers; none when it is missing, refused or does not parse.
std::optional<SocialPosts> social_posts_of(const Result<std::string>& read);

// Never fail: a post file that cannot be read is listed with the reason instead of its text (a
// LinkedIn post's is left out). A post without a "lang" key is in the directory's
// `lang`; one without a "status" key is a draft in a queue and published in a published directory.
std::vector<Post> read_posts(const std::filesystem::path& dir, std::string_view lang,
                             Section section);
std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir,
                                              std::string_view lang, Section section);
// The same as part of an open, counting the entries read in `budget`.
std::vector<Post> read_posts(const std::filesystem::path& dir, std::string_view lang,
                             Section section, WalkBudget& budget);
std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir,
                                              std::string_view lang, Section section,
                                              WalkBudget& budget);
// Every list of the project, a record per language of `config.languages()` in that order, its
// project file read afresh, or as already read.
ProjectPosts load_posts(std::string_view project_folder);
ProjectPosts load_posts(std::string_view project_folder, const ProjectConfig& config);
ProjectPosts load_posts(std::string_view project_folder, const ProjectConfig& config,
                        WalkBudget& budget);

// Reads the post file `file_name` again in each list of `family` (every language of `config`, both
// sections), as `load_posts` would: its entry is replaced, added or dropped as the file now is.
// Returns the entries that changed. Only for lists by folder: a site's posts (`config.site`) are
// classified by their text and may be renamed by a move, so they are read whole.
std::vector<PostPlace> reload_post_file(ProjectPosts& posts, std::string_view project_folder,
                                        const ProjectConfig& config, Family family,
                                        std::string_view file_name);

} // namespace quill::state
