#include "screens/list_family.hpp"

#include "api/translation.hpp"
#include "base/calendar.hpp"
#include "base/text.hpp"
#include "state/language_names.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace quill::screens {

using state::ProjectPosts;
using state::Section;

std::string schedule_text(std::string_view at) {
    return std::string(at.substr(0, 10)) + ", " + std::string(at.substr(11, 5));
}

namespace {

// The links between the project's posts and their translations, read once for a list's rows.
// Most blogs have none, and then no row pays for them.
struct TranslationLinks {
    // The languages of each source's translations, by the source's link.
    std::unordered_map<std::string, std::string> translated;
    const ProjectPosts* posts = nullptr;
    bool any = false;
};

TranslationLinks links_of(const ProjectPosts& posts) {
    TranslationLinks links;
    links.posts = &posts;
    for (const state::LanguagePosts& lang : posts.langs)
        for (const auto* list : {&lang.queue, &lang.published})
            for (const state::Post& post : *list)
                if (!post.translation_of.empty()) {
                    std::string& marks = links.translated[post.translation_of];
                    std::string mark = post.lang;
                    std::ranges::transform(mark, mark.begin(), [](char c) {
                        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    });
                    if (!marks.empty())
                        marks += ' ';
                    marks += mark + " \u2713";
                    links.any = true;
                }
    return links;
}

PostRow row_of(const TranslationLinks& links, const state::Post& p) {
    PostRow row{p.file_name, p.title,      display_date(p.date), false,
                p.section,   p.unreadable, p.scheduled};
    if (!links.any)
        return row;
    if (auto found = links.translated.find(api::translation_link(p));
        found != links.translated.end())
        row.translations = found->second;
    if (!p.translation_of.empty())
        if (const state::Post* source = api::translation_source_post(*links.posts, p);
            source != nullptr && api::source_changed(p, *source))
            row.drift = state::language_name(source->lang) + " source changed since translation";
    return row;
}
PostRow row_of(const TranslationLinks&, const state::LinkedInPost& p) {
    return {p.file_name, p.topic, display_date(p.date)};
}

template <auto List>
std::vector<PostRow> rows_of(const ProjectPosts& posts, std::string_view lang, Section section) {
    const auto& list = List(posts, lang, section);
    std::vector<PostRow> rows;
    // Room for the rows that publishing and writing add later: a long list then takes them in
    // place instead of being copied whole into a larger block.
    rows.reserve(list.size() + list.size() / 32 + 8);
    const TranslationLinks links = links_of(posts);
    for (const auto& p : list)
        rows.push_back(row_of(links, p));
    return rows;
}

// The place of the entry named `file_name` in a list, by bisection when the list is in name order.
template <typename Record>
std::optional<std::size_t> find_named(std::span<const Record> list, std::string_view file_name,
                                      bool by_name) {
    // Bisection needs the list in ascending order of file name as std::string compares it; on any
    // other order it can miss an entry that is there.
    auto at = by_name ? std::ranges::lower_bound(list, file_name, {}, &Record::file_name)
                      : std::ranges::find(list, file_name, &Record::file_name);
    // lower_bound stops at the first name not less than the one sought: "b.md" in {"a.md", "c.md"}
    // lands on "c.md", so the name is compared as well. The end test comes first because the end
    // cannot be read.
    if (at == list.end() || at->file_name != file_name)
        return std::nullopt;
    return static_cast<std::size_t>(at - list.begin());
}

template <auto List, bool ByName>
std::optional<std::pair<std::size_t, PostRow>> find_row_of(const ProjectPosts& posts,
                                                           std::string_view lang, Section section,
                                                           std::string_view file_name) {
    const auto& list = List(posts, lang, section);
    const auto at = find_named(std::span(list), file_name, ByName);
    if (!at)
        return std::nullopt;
    return std::pair{*at, row_of(links_of(posts), list[*at])};
}

// The const accessors, as plain function pointers.
const std::vector<state::Post>& blog_list(const ProjectPosts& posts, std::string_view lang,
                                          Section section) {
    return state::blog_list(posts, lang, section);
}
const std::vector<state::LinkedInPost>& linkedin_list(const ProjectPosts& posts,
                                                      std::string_view lang, Section section) {
    return state::linkedin_list(posts, lang, section);
}

constexpr ListFamily BLOG{
    .second_label = "Published",
    .action_text = "Publish",
    .schedulable = true,
    .action_title = "",
    .conflict_question = "Already published.",
    .done_prefix = "Published: ",
    .error_prefix = "Publish error: ",
    .marks_unsaved = true,
    .lists = state::Family::Blog,
    .by_name = true,
    .rows = rows_of<blog_list>,
    .find_row = find_row_of<blog_list, true>,
};

constexpr ListFamily LINKEDIN{
    .second_label = "Posted",
    .action_text = "Mark posted",
    .action_title = "Mark as posted (after you've published it on LinkedIn)",
    .conflict_question = "Already posted.",
    .done_prefix = "Posted: ",
    .error_prefix = "Mark posted error: ",
    .marks_unsaved = true,
    .lists = state::Family::LinkedIn,
    .by_name = false,
    .rows = rows_of<linkedin_list>,
    .find_row = find_row_of<linkedin_list, false>,
};

} // namespace

// The entries live as long as the program, so callers may keep the reference and compare families
// by address.
const ListFamily& list_family(ContentMode mode) {
    return mode == ContentMode::Blog ? BLOG : LINKEDIN;
}

std::optional<std::size_t> find_row_index(const ListFamily& family, std::span<const PostRow> rows,
                                          std::string_view file_name) {
    return find_named(rows, file_name, family.by_name);
}

// For "'2025-08-29T10:00'" the quotes come off and the first ten characters, "2025-08-29", are
// returned. A lone quote character is too short to be a pair and is left alone.
std::string display_date(std::string_view value) {
    std::string_view v = trim_unicode_space(value);
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    if (begins_with_calendar_date(v))
        return std::string(v.substr(0, 10));
    // The value as given, with the spaces and quotes that were taken off `v`.
    return std::string(value);
}

// With keys for a, b, c, d and rows a, x, c, d, the head is 1 and the tail 2, so only x is folded
// and takes b's place.
void RowSearch::prepare(const std::vector<PostRow>& rows) {
    auto same = [](const PostRow& row, const Key& key) {
        return row.file_name == key.file_name && row.title == key.title;
    };
    // Rows change a few at a time (a post published, saved, trashed): the keys before and after
    // the changed stretch are kept, and only the stretch is folded again.
    std::size_t head = 0;
    while (head < rows.size() && head < keys_.size() && same(rows[head], keys_[head]))
        ++head;
    std::size_t tail = 0;
    // The tail may use only what the head left over. For keys a, a and a single row a, the head
    // takes the row and the tail stays 0, so no row is counted twice.
    while (tail < rows.size() - head && tail < keys_.size() - head &&
           same(rows[rows.size() - 1 - tail], keys_[keys_.size() - 1 - tail]))
        ++tail;
    // Both sizes matter: when rows were only removed, head and tail cover all the rows but there
    // are still keys to erase.
    if (head + tail == rows.size() && rows.size() == keys_.size())
        return;
    std::vector<Key> folded;
    folded.reserve(rows.size() - head - tail);
    for (std::size_t i = head; i < rows.size() - tail; ++i)
        folded.push_back({rows[i].file_name, rows[i].title, fold_for_search(rows[i].file_name),
                          fold_for_search(rows[i].title)});
    const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(head);
    keys_.erase(first, keys_.end() - static_cast<std::ptrdiff_t>(tail));
    // The place is worked out from begin() again because the erase made `first` invalid.
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(head),
                 std::make_move_iterator(folded.begin()), std::make_move_iterator(folded.end()));
}

// A blank query returns before prepare, so it folds no rows.
std::vector<PostRow> RowSearch::filter(const std::vector<PostRow>& rows, std::string_view query) {
    const std::string needle = fold_for_search(trim_unicode_space(query));
    if (needle.empty())
        return rows;
    prepare(rows);
    // Only the rows that match are copied: a keystroke in a long list keeps a few of them.
    std::vector<PostRow> found;
    // After prepare, keys_[i] belongs to rows[i]. Title and file name are tested in one condition,
    // so a row that matches in both is added once.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keys_[i].folded_title.find(needle) != std::string::npos ||
            keys_[i].folded_file_name.find(needle) != std::string::npos)
            found.push_back(rows[i]);
    return found;
}

} // namespace quill::screens
