#pragma once

// Both post lists of a language laid out as the window draws them: labels and rows as one run,
// with the height of each, after the search.

#include "screens/list_family.hpp"
#include "state/posts.hpp"
#include "ui/window_range.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quill::screens {

// Heights of a label and of the rows until the page has measured one of their kind.
inline constexpr double LABEL_GUESS = 32;
inline constexpr double QUEUED_GUESS = 78;
inline constexpr double SECOND_GUESS = 52;

// One entry of the run: the queue's label and rows, then the second list's.
struct ListItem {
    int list;
    std::optional<std::size_t> row; // none: the list's label
};

// The place in the run of row `row` of list `list`, the first list having `first_size` rows.
[[nodiscard]] inline std::size_t item_index(int list, std::size_t row, std::size_t first_size) {
    return list == 0 ? 1 + row : 2 + first_size + row;
}

// An entry of the run by what it shows, to find it again once the lists changed: a list's label
// (no file name) or a row.
struct ItemRef {
    int list = 0;
    std::string file_name;
};

struct ListLayout {
    // Each list's rows: all of them, or the ones found.
    std::span<const PostRow> lists[2];
    std::vector<PostRow> found[2];
    std::size_t totals[2] = {0, 0};
    std::vector<ListItem> items;
    std::vector<double> heights;
};

[[nodiscard]] ItemRef item_ref(const ListLayout& layout, std::size_t item);
[[nodiscard]] std::optional<std::size_t> find_item(const ListFamily& family,
                                                   const ListLayout& layout, const ItemRef& ref);

// The layout costs a pass over every post: it is kept while the posts, the language, the query
// and the measured heights stay the same, so that a change of a few drawn rows (a marker, the
// selection, a question) costs those rows only; and when the posts change by an edit in place
// (`posts.last_edit`, made on the version laid out), the layout is mended at the entries it
// changed. `posts_version` counts the changes of `posts`; `measured` those of `sizes`.
class LayoutCache {
  public:
    const ListLayout& get(const ListFamily& family, const state::ProjectPosts& posts,
                          std::uint64_t posts_version, const std::string& lang,
                          const std::string& typed, std::uint64_t measured,
                          const ui::RowSizes& sizes);
    // Folds the search keys of the rows last laid out, ahead of the first keystroke.
    void prepare_search();

  private:
    // A row taken out of, or put into, one list, at its place there.
    struct RowChange {
        int list;
        std::size_t at;
        bool added;
    };
    // Mends the rows by the posts' last edit, when it was made on the rows kept; the changes in
    // the order they were made, or none when the rows must be built again.
    std::optional<std::vector<RowChange>> mend_rows(const ListFamily& family,
                                                    const state::ProjectPosts& posts,
                                                    std::uint64_t posts_version,
                                                    const std::string& lang);

    // What the rows of both lists come from, before the search.
    struct Source {
        const ListFamily* family = nullptr;
        const state::ProjectPosts* posts = nullptr;
        std::uint64_t posts_version = 0;
        std::string lang;
        bool operator==(const Source&) const = default;
    };
    struct Inputs {
        Source source;
        std::string typed;
        std::uint64_t measured = 0;
        bool operator==(const Inputs&) const = default;
    };
    std::vector<PostRow> all_[2];
    std::optional<Inputs> inputs_;
    ListLayout layout_;
    std::array<RowSearch, 2> searches_;
};

} // namespace quill::screens
