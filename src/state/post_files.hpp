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
std::optional<std::string> extract_field(std::string_view front_matter, std::string_view key);

// A teaser file's text; none when it is unreadable.
std::optional<SocialPosts> parse_social_posts(std::string_view text);

// Never fail: what cannot be read is left out.
std::vector<Post> read_posts(const std::filesystem::path& dir);
std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir);
ProjectPosts load_posts(std::string_view project_folder);

} // namespace quill::state
