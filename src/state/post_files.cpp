#include "state/post_files.hpp"

#include "base/calendar.hpp"
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/json_reader.hpp"
#include "state/project_config.hpp"
#include "state/site_posts.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

namespace quill::state {

namespace {

constexpr std::string_view POST_EXTENSION = ".md";
constexpr std::string_view LONG_POST_EXTENSION = ".markdown";

constexpr std::string_view LINKEDIN_MEMBER = "linkedin";
constexpr std::string_view TWITTER_MEMBER = "twitter";

// The match is case-sensitive, so "A.MD" is no post, and the size test turns away a file named
// just ".md".
bool is_post_name(std::string_view name) {
    return name.size() > POST_EXTENSION.size() && name.ends_with(POST_EXTENSION);
}

// Moves the text out of `value`, so each optional is good for one call.
std::string value_or(std::optional<std::string>& value, std::string_view fallback) {
    return value ? std::move(*value) : std::string(fallback);
}

std::string_view default_status(Section section) {
    return section == Section::Published ? PUBLISHED_STATUS : DRAFT_STATUS;
}

// One directory's entries, read once: names and an open descriptor to read them relative to,
// which saves resolving the directory's path again for every file.
class DirListing {
  public:
    // The folder itself is the project file's to name (a queue may be linked elsewhere); what
    // is bounded here is how much of it is read.
    DirListing(const std::filesystem::path& dir, WalkBudget& budget) {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        int listing_fd = ::dup(fd_);
        DIR* stream = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
        if (stream == nullptr) {
            if (listing_fd >= 0)
                ::close(listing_fd);
            return;
        }
        // A read error ends the listing; what was listed so far is kept.
        while (dirent* entry = ::readdir(stream)) {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (!budget.take())
                break;
            names_.emplace_back(name);
        }
        ::closedir(stream);
    }
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
    ~DirListing() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    const std::vector<std::string>& names() const { return names_; }

    Result<std::string> read(const std::string& name, ReadKind kind) const {
        return read_file_of_at(fd_, name.c_str(), kind);
    }

  private:
    int fd_ = -1;
    std::vector<std::string> names_;
};

template <typename Record, typename Fill>
std::vector<Record> read_dir(const std::filesystem::path& dir, WalkBudget& budget, Fill fill) {
    std::vector<Record> records;
    DirListing listing(dir, budget);
    std::unordered_set<std::string_view> teasers;
    std::string teaser_name;
    if constexpr (std::is_same_v<Record, Post>) {
        for (const std::string& name : listing.names())
            if (name.ends_with(TEASER_EXTENSION))
                teasers.insert(name);
    }
    for (const std::string& name : listing.names()) {
        if (!is_post_name(name))
            continue;
        auto text = post_text(listing.read(name, ReadKind::Post));
        if (!text)
            continue;
        Record record;
        record.file_name = utf8_lossy(name);
        if constexpr (std::is_same_v<Record, Post>) {
            teaser_name.assign(name, 0, name.size() - POST_EXTENSION.size());
            teaser_name.append(TEASER_EXTENSION);
            // Only a listed teaser file is opened: most posts have none, and a failed open costs
            // as much as a read.
            if (teasers.count(teaser_name) != 0)
                record.social = social_posts_of(listing.read(teaser_name, ReadKind::Teaser));
            record.unreadable = std::move(text->unreadable);
        } else if (!text->unreadable.empty()) {
            continue;
        }
        fill(record, std::move(text->text));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

// Strips one extension at most: "x.md" gives "x.social.json", while "notes", which has neither
// ending, gives "notes.social.json".
std::string teaser_path_for(std::string_view post_path) {
    std::string out(post_path);
    if (out.ends_with(POST_EXTENSION))
        out.resize(out.size() - POST_EXTENSION.size());
    else if (out.ends_with(LONG_POST_EXTENSION))
        out.resize(out.size() - LONG_POST_EXTENSION.size());
    out += TEASER_EXTENSION;
    return out;
}

std::filesystem::path teaser_file(std::string_view project_folder, const ProjectConfig& config,
                                  const std::filesystem::path& post_path) {
    if (config.kind().app_files == AppFiles::BesidePosts)
        return teaser_path_for(post_path.string());
    const std::filesystem::path folder(project_folder);
    return folder / site_teaser_file(utf8_lossy(post_path.lexically_relative(folder).native()));
}

std::optional<PostText> post_text(Result<std::string> read) {
    if (!read) {
        // A name listed a moment ago, a dangling link or a folder: no post file to list.
        const std::string& why = read.error().message;
        if (why == os_error_text(ENOENT) || why == os_error_text(EISDIR))
            return std::nullopt;
        return PostText{{}, std::move(read.error().message)};
    }
    if (!valid_utf8(*read))
        return PostText{{}, std::string(NOT_VALID_UTF8)};
    return PostText{std::move(*read), {}};
}

std::optional<SocialPosts> social_posts_of(const Result<std::string>& read) {
    if (!read || !valid_utf8(*read))
        return std::nullopt;
    return parse_social_posts(*read);
}

std::optional<SocialPosts> parse_social_posts(std::string_view text) {
    auto top = json::read_top_level(text);
    if (!top)
        return std::nullopt;
    auto is_string = [](const json::Value* v) {
        return v != nullptr && v->kind == json::Value::Kind::String;
    };
    if (top->kind == json::TopLevel::Kind::Array) {
        // The array form goes by position, LinkedIn first: ["a","b"] gives linkedin "a" and
        // twitter "b". One element, three elements or a non-string gives none.
        if (top->members.size() != 2 || !is_string(&top->members[0].second) ||
            !is_string(&top->members[1].second))
            return std::nullopt;
        return SocialPosts{top->members[0].second.text, top->members[1].second.text};
    }
    if (top->kind != json::TopLevel::Kind::Object)
        return std::nullopt;
    // Other members are ignored, but both of these must be strings: {"linkedin":"a"} gives none,
    // as find returns null for the missing one and is_string turns that down.
    const json::Value* linkedin = json::find(*top, LINKEDIN_MEMBER);
    const json::Value* twitter = json::find(*top, TWITTER_MEMBER);
    if (!is_string(linkedin) || !is_string(twitter))
        return std::nullopt;
    return SocialPosts{linkedin->text, twitter->text};
}

namespace {

void fill_post(Post& post, std::string text, std::string_view lang, Section section) {
    namespace key = front_matter_key;
    static constexpr std::array<std::string_view, 8> KEYS{
        key::TITLE,  key::DESCRIPTION, key::DATE,           key::LANG,
        key::STATUS, key::PUBLISH_AT,  key::TRANSLATION_OF, key::SOURCE_BLOCKS};
    auto [front_matter, body] = split_front_matter(text);
    auto [title, description, date, own_lang, status, publish_at, translation_of, source_blocks] =
        extract_fields(front_matter, KEYS);
    post.translation_of = value_or(translation_of, "");
    post.source_blocks = value_or(source_blocks, "");
    post.title = title ? std::move(*title) : post.file_name;
    post.description = value_or(description, "");
    post.date = value_or(date, "");
    post.lang = value_or(own_lang, lang);
    post.status = value_or(status, default_status(section));
    if (publish_at && is_schedule_time(*publish_at))
        post.scheduled = std::move(*publish_at);
    post.body_offset = static_cast<size_t>(body.data() - text.data());
    post.content = std::move(text);
}

void fill_linkedin_post(LinkedInPost& post, std::string text, std::string_view lang,
                        Section section) {
    namespace key = front_matter_key;
    static constexpr std::array<std::string_view, 4> KEYS{key::TOPIC, key::LANG, key::STATUS,
                                                          key::DATE};
    auto [front_matter, body] = split_front_matter(text);
    auto [topic, own_lang, status, date] = extract_fields(front_matter, KEYS);
    post.topic = topic ? std::move(*topic) : post.file_name;
    post.lang = value_or(own_lang, lang);
    post.status = value_or(status, default_status(section));
    post.date = value_or(date, "");
    // The file's buffer becomes the body: the front matter is cut off in place.
    text.erase(0, static_cast<size_t>(body.data() - text.data()));
    // The erase shifted the characters, so `front_matter` and `body` no longer show what they did
    // and must not be read from here on.
    post.body = std::move(text);
}

// mend bisects blog lists by file name, so this order and that search have to change together.
bool by_name(const Post& a, const Post& b) {
    return a.file_name < b.file_name;
}
// Newest first; undated posts ("" sorts lowest) last.
bool newest_first(const LinkedInPost& a, const LinkedInPost& b) {
    return a.date > b.date;
}

// One post file of a list's directory, read as `read_dir` reads it; none when it is not a post
// or does not read.
template <typename Record>
std::optional<Record> read_one(const std::filesystem::path& dir, const std::string& name,
                               std::string_view lang, Section section) {
    if (!is_post_name(name))
        return std::nullopt;
    auto text = post_text(read_file_of(dir / name, ReadKind::Post));
    if (!text)
        return std::nullopt;
    Record record;
    record.file_name = name;
    if constexpr (std::is_same_v<Record, Post>) {
        record.social =
            social_posts_of(read_file_of(dir / teaser_path_for(name), ReadKind::Teaser));
        record.unreadable = std::move(text->unreadable);
        fill_post(record, std::move(text->text), lang, section);
    } else {
        if (!text->unreadable.empty())
            return std::nullopt;
        fill_linkedin_post(record, std::move(text->text), lang, section);
    }
    return record;
}

// Puts `fresh` (or its absence) in place of the list's entry of that name, keeping the list's
// order; whether the list changed.
template <typename Record, typename Before>
bool mend(std::vector<Record>& list, const std::string& name, std::optional<Record> fresh,
          Before before) {
    // A blog list is in name order: its entry is found by bisection.
    auto old = std::is_same_v<Record, Post>
                   ? std::ranges::lower_bound(list, name, {}, &Record::file_name)
                   : std::ranges::find(list, name, &Record::file_name);
    // The bisection stops at the first name not below the one sought: with "a.md" and "c.md" in
    // the list, a search for "b.md" lands on "c.md", which must not be replaced.
    if (old != list.end() && old->file_name != name)
        old = list.end();
    if (old != list.end()) {
        // Compares every field, teasers included, so a file that was saved without a change is not
        // reported.
        if (fresh && *fresh == *old)
            return false;
        // Erased before the new position is sought, because a changed date can move a LinkedIn
        // entry and the outdated one would disturb the ordering that the search relies on.
        list.erase(old);
    } else if (!fresh) {
        return false;
    }
    if (fresh) {
        // After the entries it does not sort before, as a stable sort of a fresh read puts it.
        auto at = std::ranges::upper_bound(list, *fresh, before);
        list.insert(at, std::move(*fresh));
    }
    return true;
}

} // namespace

std::vector<Post> read_posts(const std::filesystem::path& dir, std::string_view lang,
                             Section section) {
    WalkBudget budget(dir);
    return read_posts(dir, lang, section, budget);
}

std::vector<Post> read_posts(const std::filesystem::path& dir, std::string_view lang,
                             Section section, WalkBudget& budget) {
    auto posts = read_dir<Post>(dir, budget, [&](Post& post, std::string text) {
        fill_post(post, std::move(text), lang, section);
    });
    std::stable_sort(posts.begin(), posts.end(), by_name);
    return posts;
}

std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir,
                                              std::string_view lang, Section section) {
    WalkBudget budget(dir);
    return read_linkedin_posts(dir, lang, section, budget);
}

std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir,
                                              std::string_view lang, Section section,
                                              WalkBudget& budget) {
    auto posts = read_dir<LinkedInPost>(dir, budget, [&](LinkedInPost& post, std::string text) {
        fill_linkedin_post(post, std::move(text), lang, section);
    });
    std::stable_sort(posts.begin(), posts.end(), newest_first);
    return posts;
}

ProjectPosts load_posts(std::string_view project_folder) {
    return load_posts(project_folder, ProjectConfig::load(project_folder));
}

ProjectPosts load_posts(std::string_view project_folder, const ProjectConfig& config) {
    WalkBudget budget{std::filesystem::path(project_folder)};
    return load_posts(project_folder, config, budget);
}

ProjectPosts load_posts(std::string_view project_folder, const ProjectConfig& config,
                        WalkBudget& budget) {
    ProjectPosts posts;
    const std::vector<std::string> langs = config.languages();
    posts.langs.reserve(langs.size());
    for (const std::string& lang : langs)
        language_posts(posts, lang);
    if (config.kind().posts == PostFiles::ContentTree) {
        SiteLists site = read_site_posts(project_folder, config, today_local(), budget);
        move_teasers_beside_posts(project_folder, site);
        for (LanguagePosts& each : posts.langs) {
            auto found = site.langs.find(each.lang);
            if (found == site.langs.end())
                continue;
            each.queue = std::move(found->second.queue);
            each.published = std::move(found->second.published);
        }
    } else {
        for (LanguagePosts& each : posts.langs) {
            auto [queue, published] = config.resolve_paths(project_folder, each.lang);
            each.queue = read_posts(queue, each.lang, Section::Queue, budget);
            each.published = read_posts(published, each.lang, Section::Published, budget);
        }
    }
    for (LanguagePosts& each : posts.langs) {
        auto [queue, published] = resolve_linkedin_paths(project_folder, each.lang);
        each.linkedin_queue = read_linkedin_posts(queue, each.lang, Section::Queue, budget);
        each.linkedin_published =
            read_linkedin_posts(published, each.lang, Section::Published, budget);
    }
    return posts;
}

std::vector<PostPlace> reload_post_file(ProjectPosts& posts, std::string_view project_folder,
                                        const ProjectConfig& config, Family family,
                                        std::string_view file_name) {
    std::vector<PostPlace> changed;
    const std::string name(file_name);
    for (const std::string& lang : config.languages()) {
        const DirPair dirs = family == Family::Blog ? config.resolve_paths(project_folder, lang)
                                                    : resolve_linkedin_paths(project_folder, lang);
        for (const Section section : {Section::Queue, Section::Published}) {
            const std::filesystem::path& dir = section == Section::Queue ? dirs.first : dirs.second;
            bool mended = false;
            if (family == Family::Blog) {
                mended = mend(blog_list(posts, lang, section), name,
                              read_one<Post>(dir, name, lang, section), by_name);
            } else {
                mended = mend(linkedin_list(posts, lang, section), name,
                              read_one<LinkedInPost>(dir, name, lang, section), newest_first);
            }
            if (mended)
                changed.push_back({family, lang, section, name});
        }
    }
    return changed;
}

} // namespace quill::state
