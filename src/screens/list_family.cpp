#include "screens/list_family.hpp"

#include "base/calendar.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cctype>

namespace quill::screens {

using state::ProjectPosts;
using state::Section;

namespace {

std::vector<PostRow> blog_rows(const ProjectPosts& posts, std::string_view lang, Section section) {
    const auto& list = state::blog_list(posts, lang, section);
    std::vector<PostRow> rows;
    rows.reserve(list.size());
    for (const state::Post& p : list)
        rows.push_back({p.file_name, p.title, display_date(p.date)});
    return rows;
}

std::vector<PostRow> linkedin_rows(const ProjectPosts& posts, std::string_view lang,
                                   Section section) {
    const auto& list = state::linkedin_list(posts, lang, section);
    std::vector<PostRow> rows;
    rows.reserve(list.size());
    for (const state::LinkedInPost& p : list)
        rows.push_back({p.file_name, p.topic, display_date(p.date)});
    return rows;
}

constexpr ListFamily BLOG{
    .second_label = "Published",
    .action_text = "Publish",
    .action_title = "",
    .conflict_question = "Already published.",
    .done_prefix = "Published: ",
    .error_prefix = "Publish error: ",
    .marks_unsaved = true,
    .rows = blog_rows,
};

constexpr ListFamily LINKEDIN{
    .second_label = "Posted",
    .action_text = "Mark posted",
    .action_title = "Mark as posted (after you've published it on LinkedIn)",
    .conflict_question = "Already posted.",
    .done_prefix = "Posted: ",
    .error_prefix = "Mark posted error: ",
    .marks_unsaved = false,
    .rows = linkedin_rows,
};

} // namespace

const ListFamily& list_family(ContentMode mode) {
    return mode == ContentMode::Blog ? BLOG : LINKEDIN;
}

std::string display_date(std::string_view value) {
    std::string_view v = trim_unicode_space(value);
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    if (begins_with_calendar_date(v))
        return std::string(v.substr(0, 10));
    return std::string(value);
}

void RowSearch::prepare(const std::vector<PostRow>& rows) {
    const bool same = std::ranges::equal(rows, keys_, [](const PostRow& row, const Key& key) {
        return row.file_name == key.file_name && row.title == key.title;
    });
    if (same)
        return;
    keys_.clear();
    keys_.reserve(rows.size());
    for (const PostRow& row : rows)
        keys_.push_back(
            {row.file_name, row.title, fold_for_search(row.file_name), fold_for_search(row.title)});
}

std::vector<PostRow> RowSearch::filter(const std::vector<PostRow>& rows, std::string_view query) {
    const std::string needle = fold_for_search(trim_unicode_space(query));
    if (needle.empty())
        return rows;
    prepare(rows);
    // Only the rows that match are copied: a keystroke in a long list keeps a few of them.
    std::vector<PostRow> found;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keys_[i].folded_title.find(needle) != std::string::npos ||
            keys_[i].folded_file_name.find(needle) != std::string::npos)
            found.push_back(rows[i]);
    return found;
}

} // namespace quill::screens
