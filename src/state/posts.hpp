#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    // The section of the blog it is in, where the blog has several ("posts", "notes"; "" for the
    // pages at the root of the content folder).
    std::string section{};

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

// Which lists an entry is in: the blog's or LinkedIn's.
enum class Family { Blog, LinkedIn };

// One entry of the project's lists, by where it is.
struct PostPlace {
    Family family = Family::Blog;
    std::string lang;
    Section section = Section::Queue;
    std::string file_name;

    bool operator==(const PostPlace&) const = default;
};

// The entries that the last edit in place changed, and the version of the lists it was made on
// (as the lists' holder counts versions): what was built from that version needs mending at these
// entries only.
struct PostsEdit {
    std::uint64_t base = 0;
    std::vector<PostPlace> changed;

    bool operator==(const PostsEdit&) const = default;
};

// The eight lists of the open project: read whole when the project opens, then mended a file at a
// time as the app changes files.
struct ProjectPosts {
    std::vector<Post> queue_fr;
    std::vector<Post> queue_en;
    std::vector<Post> published_fr;
    std::vector<Post> published_en;
    std::vector<LinkedInPost> linkedin_queue_fr;
    std::vector<LinkedInPost> linkedin_queue_en;
    std::vector<LinkedInPost> linkedin_published_fr;
    std::vector<LinkedInPost> linkedin_published_en;
    PostsEdit last_edit;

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
inline std::vector<Post>& blog_list(ProjectPosts& posts, std::string_view lang, Section section) {
    return const_cast<std::vector<Post>&>(blog_list(std::as_const(posts), lang, section));
}
inline std::vector<LinkedInPost>& linkedin_list(ProjectPosts& posts, std::string_view lang,
                                                Section section) {
    return const_cast<std::vector<LinkedInPost>&>(
        linkedin_list(std::as_const(posts), lang, section));
}

} // namespace quill::state
