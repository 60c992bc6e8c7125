#include "state/post_files.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/json_reader.hpp"
#include "state/project_config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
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

constexpr std::string_view QUEUED_STATUS = "draft";
constexpr std::string_view PUBLISHED_STATUS = "published";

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

// False for what no escape may name: a surrogate, or past the last code point.
bool append_utf8(std::string& out, uint32_t code) {
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return false;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return true;
}

std::optional<uint32_t> hex_number(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

// YAML's escapes that stand for one fixed text; \x, \u and \U take hex digits instead.
struct SimpleEscape {
    char letter;
    std::string_view text;
};
constexpr std::array<SimpleEscape, 18> SIMPLE_ESCAPES{{
    {'0', {"\0", 1}},
    {'a', "\a"},
    {'b', "\b"},
    {'t', "\t"},
    {'\t', "\t"},
    {'n', "\n"},
    {'v', "\v"},
    {'f', "\f"},
    {'r', "\r"},
    {'e', "\x1b"},
    {' ', " "},
    {'"', "\""},
    {'/', "/"},
    {'\\', "\\"},
    {'N', "\xC2\x85"},     // next line
    {'_', "\xC2\xA0"},     // no-break space
    {'L', "\xE2\x80\xA8"}, // line separator
    {'P', "\xE2\x80\xA9"}, // paragraph separator
}};

// The inside of a YAML double-quoted scalar, decoded; none when it holds a bare quote or an escape
// YAML does not know.
std::optional<std::string> decode_double_quoted(std::string_view inner) {
    constexpr std::string_view SPECIAL = "\\\"";
    size_t special = inner.find_first_of(SPECIAL);
    if (special == std::string_view::npos)
        return std::string(inner);
    std::string out;
    out.reserve(inner.size());
    while (special != std::string_view::npos) {
        out.append(inner.substr(0, special));
        if (inner[special] == '"' || special + 1 == inner.size())
            return std::nullopt;
        const char escape = inner[special + 1];
        inner.remove_prefix(special + 2);
        auto simple = std::ranges::find(SIMPLE_ESCAPES, escape, &SimpleEscape::letter);
        if (simple != SIMPLE_ESCAPES.end()) {
            out += simple->text;
        } else {
            const size_t digits = escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
            if (digits == 0 || inner.size() < digits)
                return std::nullopt;
            auto code = hex_number(inner.substr(0, digits));
            if (!code || !append_utf8(out, *code))
                return std::nullopt;
            inner.remove_prefix(digits);
        }
        special = inner.find_first_of(SPECIAL);
    }
    out.append(inner);
    return out;
}

// The inside of a YAML single-quoted scalar, decoded; none when a quote stands alone.
std::optional<std::string> decode_single_quoted(std::string_view inner) {
    size_t quote = inner.find('\'');
    if (quote == std::string_view::npos)
        return std::string(inner);
    std::string out;
    out.reserve(inner.size());
    while (quote != std::string_view::npos) {
        if (quote + 1 == inner.size() || inner[quote + 1] != '\'')
            return std::nullopt;
        out.append(inner.substr(0, quote + 1));
        inner.remove_prefix(quote + 2);
        quote = inner.find('\'');
    }
    out.append(inner);
    return out;
}

// The value of a front-matter line, as extract_field gives it: a quoted scalar reads as YAML
// reads it. A value that opens with a double quote but is no valid scalar loses every double quote
// at its ends, decoding nothing, which is how files have always read; any other value is kept as
// written.
std::string field_value(std::string_view raw) {
    std::string_view value = trim_unicode_space(raw);
    if (value.size() >= 2 && value.front() == value.back()) {
        std::string_view inner = value.substr(1, value.size() - 2);
        std::optional<std::string> decoded;
        if (value.front() == '"')
            decoded = decode_double_quoted(inner);
        else if (value.front() == '\'')
            decoded = decode_single_quoted(inner);
        if (decoded)
            return std::move(*decoded);
    }
    if (value.starts_with('"'))
        value = trim_quotes(value);
    return std::string(value);
}

// The first value of each of `keys`, found in one pass over the front matter's lines; a line
// counts for the key before its first colon.
template <size_t N>
std::array<std::optional<std::string>, N>
extract_fields(std::string_view front_matter, const std::array<std::string_view, N>& keys) {
    std::array<std::optional<std::string>, N> values;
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

std::string value_or(std::optional<std::string>& value, std::string_view fallback) {
    return value ? std::move(*value) : std::string(fallback);
}

std::string_view default_status(Section section) {
    return section == Section::Published ? PUBLISHED_STATUS : QUEUED_STATUS;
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
    return value;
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

std::vector<Post> read_posts(const std::filesystem::path& dir, std::string_view lang,
                             Section section) {
    static constexpr std::array<std::string_view, 5> KEYS{TITLE_KEY, DESCRIPTION_KEY, DATE_KEY,
                                                          LANG_KEY, STATUS_KEY};
    const std::string_view status_default = default_status(section);
    auto posts = read_dir<Post>(dir, [&](Post& post, std::string text) {
        auto [front_matter, body] = split_front_matter(text);
        auto [title, description, date, own_lang, status] = extract_fields(front_matter, KEYS);
        post.title = title ? std::move(*title) : post.file_name;
        post.description = value_or(description, "");
        post.date = value_or(date, "");
        post.lang = value_or(own_lang, lang);
        post.status = value_or(status, status_default);
        post.body_offset = static_cast<size_t>(body.data() - text.data());
        post.content = std::move(text);
    });
    std::stable_sort(posts.begin(), posts.end(),
                     [](const Post& a, const Post& b) { return a.file_name < b.file_name; });
    return posts;
}

std::vector<LinkedInPost> read_linkedin_posts(const std::filesystem::path& dir,
                                              std::string_view lang, Section section) {
    static constexpr std::array<std::string_view, 4> KEYS{TOPIC_KEY, LANG_KEY, STATUS_KEY,
                                                          DATE_KEY};
    const std::string_view status_default = default_status(section);
    auto posts = read_dir<LinkedInPost>(dir, [&](LinkedInPost& post, std::string text) {
        auto [front_matter, body] = split_front_matter(text);
        auto [topic, own_lang, status, date] = extract_fields(front_matter, KEYS);
        post.topic = topic ? std::move(*topic) : post.file_name;
        post.lang = value_or(own_lang, lang);
        post.status = value_or(status, status_default);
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
    posts.queue_fr = read_posts(queue_fr, "fr", Section::Queue);
    posts.queue_en = read_posts(queue_en, "en", Section::Queue);
    posts.published_fr = read_posts(published_fr, "fr", Section::Published);
    posts.published_en = read_posts(published_en, "en", Section::Published);
    posts.linkedin_queue_fr = read_linkedin_posts(linkedin_queue_fr, "fr", Section::Queue);
    posts.linkedin_queue_en = read_linkedin_posts(linkedin_queue_en, "en", Section::Queue);
    posts.linkedin_published_fr =
        read_linkedin_posts(linkedin_published_fr, "fr", Section::Published);
    posts.linkedin_published_en =
        read_linkedin_posts(linkedin_published_en, "en", Section::Published);
    return posts;
}

} // namespace quill::state
