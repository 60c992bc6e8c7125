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
    // Why the file is listed without its text ("too large to open", "not a regular file", "not
    // valid UTF-8 text"); empty for a post that was read. Such a post has no content to edit.
    std::string unreadable{};
    // When a queued post is to be published ("YYYY-MM-DDTHH:MM", local time); empty when it is not
    // scheduled.
    std::string scheduled{};
    // A translation's source ("{lang}:{file name}") and the digests of the source's top-level
    // blocks it was made from, space-separated; empty for a post that is no translation.
    std::string translation_of{};
    std::string source_blocks{};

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

// The four lists of one language of the project.
struct LanguagePosts {
    std::string lang;
    std::vector<Post> queue;
    std::vector<Post> published;
    std::vector<LinkedInPost> linkedin_queue;
    std::vector<LinkedInPost> linkedin_published;

    bool operator==(const LanguagePosts&) const = default;
};

// The lists of the open project, one record per language in the order of its tabs: read whole
// when the project opens, then mended a file at a time as the app changes files.
struct ProjectPosts {
    std::vector<LanguagePosts> langs;
    PostsEdit last_edit;

    // A language without a record holds empty lists: two holders of the same posts are equal
    // whichever empty languages each has a record for.
    bool operator==(const ProjectPosts& other) const;
};

// The record of a language, none when the posts have no record for it.
inline const LanguagePosts* find_language(const ProjectPosts& posts, std::string_view lang) {
    for (const LanguagePosts& each : posts.langs)
        if (each.lang == lang)
            return &each;
    return nullptr;
}

// The record of a language, added (after the others) when there is none yet: writing to a list
// never lands in another language's.
inline LanguagePosts& language_posts(ProjectPosts& posts, std::string_view lang) {
    for (LanguagePosts& each : posts.langs)
        if (each.lang == lang)
            return each;
    LanguagePosts added;
    added.lang = lang;
    return posts.langs.emplace_back(std::move(added));
}

inline bool ProjectPosts::operator==(const ProjectPosts& other) const {
    if (last_edit != other.last_edit)
        return false;
    auto holds_no_post = [](const LanguagePosts& each) {
        return each.queue.empty() && each.published.empty() && each.linkedin_queue.empty() &&
               each.linkedin_published.empty();
    };
    auto all_in = [&](const ProjectPosts& from, const ProjectPosts& into) {
        for (const LanguagePosts& each : from.langs) {
            const LanguagePosts* match = find_language(into, each.lang);
            if (match == nullptr ? !holds_no_post(each) : *match != each)
                return false;
        }
        return true;
    };
    return all_in(*this, other) && all_in(other, *this);
}

// The blog list, or the LinkedIn list, of a language and section; empty for a language the posts
// have no record for.
inline const std::vector<Post>& blog_list(const ProjectPosts& posts, std::string_view lang,
                                          Section section) {
    static const std::vector<Post> none;
    const LanguagePosts* found = find_language(posts, lang);
    if (found == nullptr)
        return none;
    return section == Section::Queue ? found->queue : found->published;
}
inline const std::vector<LinkedInPost>& linkedin_list(const ProjectPosts& posts,
                                                      std::string_view lang, Section section) {
    static const std::vector<LinkedInPost> none;
    const LanguagePosts* found = find_language(posts, lang);
    if (found == nullptr)
        return none;
    return section == Section::Queue ? found->linkedin_queue : found->linkedin_published;
}
// For writing: the language's record is added when it has none.
inline std::vector<Post>& blog_list(ProjectPosts& posts, std::string_view lang, Section section) {
    LanguagePosts& found = language_posts(posts, lang);
    return section == Section::Queue ? found.queue : found.published;
}
inline std::vector<LinkedInPost>& linkedin_list(ProjectPosts& posts, std::string_view lang,
                                                Section section) {
    LanguagePosts& found = language_posts(posts, lang);
    return section == Section::Queue ? found.linkedin_queue : found.linkedin_published;
}

} // namespace quill::state
