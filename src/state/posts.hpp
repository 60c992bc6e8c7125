#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::state {

// Which side of the blog a directory holds: the queue or the published posts.
enum class Section { Queue, Published };

// The teasers of one blog post.
struct SocialPosts {
    std::string linkedin;
    std::string twitter;

    bool operator==(const SocialPosts&) const = default;
};

// One blog post file. Records never hold paths: a post is its language and file name.
struct Post {
    std::string file_name;
    std::string title;
    std::string description;
    std::string date;
    std::string lang;
    std::string status;
    std::string content;
    // Where the body starts in `content`: the body is kept once, not copied beside it.
    std::size_t body_offset = 0;
    std::optional<SocialPosts> social;

    std::string_view body() const { return std::string_view(content).substr(body_offset); }

    bool operator==(const Post&) const = default;
};

// One LinkedIn post file.
struct LinkedInPost {
    std::string file_name;
    std::string topic;
    std::string lang;
    std::string status;
    std::string date;
    std::string body;

    bool operator==(const LinkedInPost&) const = default;
};

// The eight lists of the open project; replaced whole, never edited in place.
struct ProjectPosts {
    std::vector<Post> queue_fr;
    std::vector<Post> queue_en;
    std::vector<Post> published_fr;
    std::vector<Post> published_en;
    std::vector<LinkedInPost> linkedin_queue_fr;
    std::vector<LinkedInPost> linkedin_queue_en;
    std::vector<LinkedInPost> linkedin_published_fr;
    std::vector<LinkedInPost> linkedin_published_en;

    bool operator==(const ProjectPosts&) const = default;
};

// The blog list, or the LinkedIn list, of a language ("fr", else English) and section.
inline const std::vector<Post>& blog_list(const ProjectPosts& posts, std::string_view lang,
                                          Section section) {
    if (section == Section::Queue)
        return lang == "fr" ? posts.queue_fr : posts.queue_en;
    return lang == "fr" ? posts.published_fr : posts.published_en;
}
inline const std::vector<LinkedInPost>& linkedin_list(const ProjectPosts& posts,
                                                      std::string_view lang, Section section) {
    if (section == Section::Queue)
        return lang == "fr" ? posts.linkedin_queue_fr : posts.linkedin_queue_en;
    return lang == "fr" ? posts.linkedin_published_fr : posts.linkedin_published_en;
}

} // namespace quill::state
