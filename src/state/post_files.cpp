#include "state/post_files.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/json_reader.hpp"
#include "state/project_config.hpp"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

namespace quill::state {

namespace {

constexpr std::string_view FENCE = "---";
constexpr std::string_view CLOSING_FENCE = "\n---";
constexpr std::string_view POST_EXTENSION = ".md";
constexpr std::string_view TEASER_EXTENSION = ".social.json";

constexpr std::string_view TITLE_KEY = "title";
constexpr std::string_view DESCRIPTION_KEY = "description";
constexpr std::string_view DATE_KEY = "date";
constexpr std::string_view LANG_KEY = "lang";
constexpr std::string_view STATUS_KEY = "status";
constexpr std::string_view TOPIC_KEY = "topic";
constexpr std::string_view LINKEDIN_MEMBER = "linkedin";
constexpr std::string_view TWITTER_MEMBER = "twitter";

constexpr std::string_view DEFAULT_LANG = "fr";
constexpr std::string_view DEFAULT_STATUS = "draft";

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

bool is_post_name(std::string_view name) {
    return name.size() > POST_EXTENSION.size() && name.ends_with(POST_EXTENSION);
}

// The value of a front-matter line, as extract_field gives it.
std::string_view field_value(std::string_view raw) {
    return trim_quotes(trim_unicode_space(raw));
}

// The first value of each of `keys`, found in one pass over the front matter's lines; a line
// counts for the key before its first colon.
template <size_t N>
std::array<std::optional<std::string_view>, N>
extract_fields(std::string_view front_matter, const std::array<std::string_view, N>& keys) {
    std::array<std::optional<std::string_view>, N> values;
    size_t found = 0;
    while (!front_matter.empty() && found < N) {
        size_t newline = front_matter.find('\n');
        std::string_view line = front_matter.substr(0, newline);
        front_matter.remove_prefix(newline == std::string_view::npos ? front_matter.size()
                                                                     : newline + 1);
        if (newline != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, colon);
        for (size_t i = 0; i < N; ++i) {
            if (!values[i] && key == keys[i]) {
                values[i] = field_value(line.substr(colon + 1));
                ++found;
                break;
            }
        }
    }
    return values;
}

std::string value_or(const std::optional<std::string_view>& value, std::string_view fallback) {
    return std::string(value ? *value : fallback);
}

// One directory's entries, read once: names and an open descriptor to read them relative to,
// which saves resolving the directory's path again for every file.
class DirListing {
  public:
    explicit DirListing(const std::filesystem::path& dir) {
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

    // Whole text of an entry, when it reads and is valid UTF-8.
    std::optional<std::string> read_utf8(const std::string& name) const {
        auto text = read_text_file_at(fd_, name.c_str());
        if (!text || !is_valid_utf8(*text))
            return std::nullopt;
        return std::move(*text);
    }

  private:
    int fd_ = -1;
    std::vector<std::string> names_;
};

template <typename Record, typename Fill>
std::vector<Record> read_dir(const std::filesystem::path& dir, Fill fill) {
    std::vector<Record> records;
    DirListing listing(dir);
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
        auto text = listing.read_utf8(name);
        if (!text)
            continue;
        Record record;
        record.file_name = utf8_lossy(name);
        if constexpr (std::is_same_v<Record, Post>) {
            teaser_name.assign(name, 0, name.size() - POST_EXTENSION.size());
            teaser_name.append(TEASER_EXTENSION);
            // Only a listed teaser file is opened: most posts have none, and a failed open costs
            // as much as a read.
            if (teasers.count(teaser_name) != 0) {
                if (auto teaser = listing.read_utf8(teaser_name))
                    record.social = parse_social_posts(*teaser);
            }
        }
        fill(record, std::move(*text));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
    if (!text.starts_with(FENCE))
        return {{}, text};
    std::string_view rest = text.substr(FENCE.size());
    size_t end = rest.find(CLOSING_FENCE);
    if (end == std::string_view::npos)
        return {{}, text};
    std::string_view body = rest.substr(end + CLOSING_FENCE.size());
    size_t first = body.find_first_not_of('\n');
    body.remove_prefix(first == std::string_view::npos ? body.size() : first);
    return {rest.substr(0, end), body};
}

std::optional<std::string> extract_field(std::string_view front_matter, std::string_view key) {
    auto [value] = extract_fields(front_matter, std::array{key});
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<SocialPosts> parse_social_posts(std::string_view text) {
    auto top = json::read_top_level(text);
    if (!top)
        return std::nullopt;
    auto is_string = [](const json::Value* v) {
        return v != nullptr && v->kind == json::Value::Kind::String;
    };
    if (top->kind == json::TopLevel::Kind::Array) {
        if (top->members.size() != 2 || !is_string(&top->members[0].second) ||
            !is_string(&top->members[1].second))
            return std::nullopt;
        return SocialPosts{top->members[0].second.text, top->members[1].second.text};
    }
    if (top->kind != json::TopLevel::Kind::Object)
        return std::nullopt;
    const json::Value* linkedin = json::find(*top, LINKEDIN_MEMBER);
    const json::Value* twitter = json::find(*top, TWITTER_MEMBER);
    if (!is_string(linkedin) || !is_string(twitter))
        return std::nullopt;
    return SocialPosts{linkedin->text, twitter->text};
}

std::vector<Post> read_posts(const std::filesystem::path& dir) {
    static constexpr std::array<std::string_view, 5> KEYS{TITLE_KEY, DESCRIPTION_KEY, DATE_KEY,
                                                          LANG_KEY, STATUS_KEY};
    auto posts = read_dir<Post>(dir, [](Post& post, std::string text) {
        auto [front_matter, body] = split_front_matter(text);
        auto [title, description, date, lang, status] = extract_fields(front_matter, KEYS);
        post.title = title ? std::string(*title) : post.file_name;
        post.description = value_or(description, "");
        post.date = value_or(date, "");
        post.lang = value_or(lang, DEFAULT_LANG);
        post.status = value_or(status, DEFAULT_STATUS);
        post.body_offset = static_cast<size_t>(body.data() - text.data());
        post.content = std::move(text);
    });
    std::stable_sort(posts.begin(), posts.end(),
                     [](const Post& a, const Post& b) { return a.file_name < b.file_name; });
    return posts;
}

std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir) {
    static constexpr std::array<std::string_view, 4> KEYS{TOPIC_KEY, LANG_KEY, STATUS_KEY,
                                                          DATE_KEY};
    auto posts = read_dir<LinkedInPost>(dir, [](LinkedInPost& post, std::string text) {
        auto [front_matter, body] = split_front_matter(text);
        auto [topic, lang, status, date] = extract_fields(front_matter, KEYS);
        post.topic = topic ? std::string(*topic) : post.file_name;
        post.lang = value_or(lang, DEFAULT_LANG);
        post.status = value_or(status, DEFAULT_STATUS);
        post.date = value_or(date, "");
        // The file's buffer becomes the body: the front matter is cut off in place.
        text.erase(0, static_cast<size_t>(body.data() - text.data()));
        post.body = std::move(text);
    });
    // Newest first; undated posts ("" sorts lowest) last.
    std::stable_sort(posts.begin(), posts.end(),
                     [](const LinkedInPost& a, const LinkedInPost& b) { return a.date > b.date; });
    return posts;
}

ProjectPosts load_posts(std::string_view project_folder) {
    ProjectConfig config = ProjectConfig::load(project_folder);
    auto [queue_fr, published_fr] = config.resolve_paths(project_folder, "fr");
    auto [queue_en, published_en] = config.resolve_paths(project_folder, "en");
    auto [linkedin_queue_fr, linkedin_published_fr] = resolve_linkedin_paths(project_folder, "fr");
    auto [linkedin_queue_en, linkedin_published_en] = resolve_linkedin_paths(project_folder, "en");

    ProjectPosts posts;
    posts.queue_fr = read_posts(queue_fr);
    posts.queue_en = read_posts(queue_en);
    posts.published_fr = read_posts(published_fr);
    posts.published_en = read_posts(published_en);
    posts.linkedin_queue_fr = read_linkedin_posts(linkedin_queue_fr);
    posts.linkedin_queue_en = read_linkedin_posts(linkedin_queue_en);
    posts.linkedin_published_fr = read_linkedin_posts(linkedin_published_fr);
    posts.linkedin_published_en = read_linkedin_posts(linkedin_published_en);
    return posts;
}

} // namespace quill::state
