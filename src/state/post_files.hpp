#pragma once

#include "state/posts.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

struct FrontMatterSplit {
    std::string_view front_matter;
    std::string_view body;
};

// Views into `text`.
FrontMatterSplit split_front_matter(std::string_view text);
// The first value of `key` at the start of a line. A value in double or single quotes reads as
// YAML reads it; one that opens with a double quote but is no valid scalar only loses the double
// quotes at its ends.
std::optional<std::string> extract_field(std::string_view front_matter, std::string_view key);

// A teaser file's text; none when it is unreadable.
std::optional<SocialPosts> parse_social_posts(std::string_view text);

// Never fail: what cannot be read is left out. A post without a "lang" key is in the directory's
// `lang`; one without a "status" key is a draft in a queue and published in a published directory.
std::vector<Post> read_posts(const std::filesystem::path& dir, std::string_view lang,
                             Section section);
std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir,
                                              std::string_view lang, Section section);
ProjectPosts load_posts(std::string_view project_folder);

} // namespace quill::state
