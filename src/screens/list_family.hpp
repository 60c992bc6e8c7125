#pragma once

// What tells the blog list from the LinkedIn list: which lists a language has, how they are
// labelled, what a queued row's action is called and asks, and what a row shows. One list
// component draws both families from this table.

#include "screens/content_mode.hpp"
#include "state/posts.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::screens {

// What a row of a post list draws. Rows get this light record rather than the whole post, so
// re-rendering a long list compares and copies a few short texts per row, not every post body.
// "2027-01-10T09:30" as the lists show a publication time: "2027-01-10, 09:30".
[[nodiscard]] std::string schedule_text(std::string_view at);

struct PostRow {
    std::string file_name;
    std::string title;
    std::string date;
    // The editor holds changes of this post that are not saved yet.
    bool unsaved = false;
    // The blog's section it is in, where the blog has several.
    std::string section{};
    // Why the post file is listed without its text; such a row cannot be published.
    std::string unreadable{};
    // When a queued post is to be published ("YYYY-MM-DDTHH:MM"); empty when it is not scheduled.
    std::string scheduled{};
    // Its time has come and it is still queued.
    bool overdue = false;
    // The languages it is translated into ("EN ✓ DE ✓"), and for a translation whose source
    // changed since, what the row says of it.
    std::string translations{};
    std::string drift{};
    bool operator==(const PostRow&) const = default;
};

struct ListFamily {
    // The label of the list after the queue: "Published", "Posted".
    std::string_view second_label;
    // A queued row's action: its button, the button's tooltip (if any), the question it asks
    // before replacing a post of the same name, the status line after it and on failure.
    std::string_view action_text;
    // Its queued posts can be given a publication time.
    bool schedulable = false;
    std::string_view action_title;
    std::string_view conflict_question;
    std::string_view done_prefix;
    std::string_view error_prefix;
    // Whether rows carry the unsaved marker (of the editor, or of the LinkedIn edit view).
    bool marks_unsaved = false;
    // Which of the project's lists the rows come from.
    state::Family lists;
    // Whether a list's rows are in file name order (else newest first), so that a row is found
    // by bisection.
    bool by_name = false;
    // The rows of one list of a language, in list order.
    std::vector<PostRow> (*rows)(const state::ProjectPosts& posts, std::string_view lang,
                                 state::Section section);
    // The row of one post of a list and its place in the list, if the list has it.
    std::optional<std::pair<std::size_t, PostRow>> (*find_row)(const state::ProjectPosts& posts,
                                                               std::string_view lang,
                                                               state::Section section,
                                                               std::string_view file_name);
};

[[nodiscard]] const ListFamily& list_family(ContentMode mode);

// The place of the row named `file_name` among rows of the family, in list order, if it is there.
[[nodiscard]] std::optional<std::size_t>
find_row_index(const ListFamily& family, std::span<const PostRow> rows, std::string_view file_name);

// A date as rows show it: the calendar date ("2025-08-29") when the value begins with one, quoted
// or not; otherwise the value as it is.
[[nodiscard]] std::string display_date(std::string_view value);

// The search of a list, keystroke after keystroke: the folded title and file name of each row are
// kept while the rows stay the same, so a keystroke folds only the query.
class RowSearch {
  public:
    // The rows whose title or file name contains `query`, ignoring case and accents; all of them
    // for an empty (or blank) query.
    [[nodiscard]] std::vector<PostRow> filter(const std::vector<PostRow>& rows,
                                              std::string_view query);
    // Folds the rows' keys ahead of the first keystroke, unless they are folded already.
    void prepare(const std::vector<PostRow>& rows);

  private:
    struct Key {
        std::string file_name; // as given, to tell whether the rows changed
        std::string title;
        std::string folded_file_name;
        std::string folded_title;
    };
    std::vector<Key> keys_;
};

} // namespace quill::screens
