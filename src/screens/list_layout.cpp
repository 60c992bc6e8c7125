#include "screens/list_layout.hpp"

#include "base/text.hpp"
#include "screens/list_actions.hpp"

#include <algorithm>

namespace quill::screens {

using state::Section;

// The result is the cache's own layout, which a later call may change. `sizes` is not compared, so
// new heights are picked up only when `measured` changes too.
const ListLayout& LayoutCache::get(const ListFamily& family, const state::ProjectPosts& posts,
                                   std::uint64_t posts_version, const std::string& lang,
                                   const std::string& typed, std::uint64_t measured,
                                   const ui::RowSizes& sizes) {
    // The posts are compared by address and version, not by content, so an edit is noticed only
    // through a new version.
    const Source source{&family, &posts, posts_version, lang};
    const Inputs inputs{source, typed, measured};
    if (inputs_ == inputs)
        return layout_;
    const Section sections[2] = {Section::Queue, Section::Published};
    const double guesses[2] = {QUEUED_GUESS, SECOND_GUESS};
    const bool filtering = !trim_unicode_space(typed).empty();
    std::optional<std::vector<RowChange>> changes;
    // A keystroke or a new measurement leaves the source equal, so the rows in all_ are used as
    // they are.
    if (!inputs_ || inputs_->source != source) {
        changes = mend_rows(family, posts, posts_version, lang);
        if (!changes) {
            for (int l = 0; l < 2; ++l)
                all_[l] = family.rows(posts, lang, sections[l]);
        }
    }
    ListLayout& out = layout_;
    // Every row drawn, before and now, with the same heights known: the heights of the rows
    // that stayed are kept, and only the new rows' are looked up.
    if (changes && !filtering && inputs_->typed == typed && inputs_->measured == measured) {
        // The search is blank and unchanged, so the kept items already stand for all rows. An edit
        // to other lists gives no changes, and the loop then does nothing.
        inputs_ = inputs;
        for (const RowChange& change : *changes) {
            // mend_rows puts the first list's changes first, so once the second list's turn comes,
            // all_[0].size() rows do stand before it. With 3 queued rows, row 1 of the second list
            // is item 6: two labels, 3 rows and row 0 precede it.
            const std::size_t item = item_index(change.list, change.at, all_[0].size());
            const auto at = static_cast<std::ptrdiff_t>(item);
            // The list's rows after the change move one place.
            auto& items = out.items;
            if (change.added) {
                items.insert(items.begin() + at, {change.list, change.at});
                const std::string key =
                    row_key({lang, sections[change.list], all_[change.list][change.at].file_name});
                out.heights.insert(out.heights.begin() + at,
                                   sizes.height(key, guesses[change.list]));
            } else {
                items.erase(items.begin() + at);
                out.heights.erase(out.heights.begin() + at);
            }
            // After an insert at row 1, the old rows 1 and 2 become 2 and 3; after a removal the
            // count goes down, starting with the item that moved into the gap. The next label ends
            // the run.
            const std::ptrdiff_t step = change.added ? 1 : -1;
            for (std::size_t i = item + (change.added ? 1 : 0);
                 i < items.size() && items[i].list == change.list && items[i].row; ++i)
                *items[i].row =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*items[i].row) + step);
        }
        // Inserting may have moved the rows in memory, so the spans are taken again.
        for (int l = 0; l < 2; ++l) {
            out.totals[l] = all_[l].size();
            out.lists[l] = all_[l];
        }
        return layout_;
    }
    inputs_ = inputs;
    out.items.clear();
    out.heights.clear();
    for (int l = 0; l < 2; ++l) {
        // The total counts the whole list even while a search shows only part of it.
        out.totals[l] = all_[l].size();
        out.found[l] = filtering ? searches_[l].filter(all_[l], typed) : std::vector<PostRow>{};
        out.lists[l] = filtering ? std::span<const PostRow>(out.found[l]) : all_[l];
    }
    out.items.reserve(out.lists[0].size() + out.lists[1].size() + 2);
    out.heights.reserve(out.items.capacity());
    for (int l = 0; l < 2; ++l) {
        out.items.push_back({l, std::nullopt});
        out.heights.push_back(sizes.height(l == 0 ? "label:q" : "label:p", LABEL_GUESS));
        for (std::size_t i = 0; i < out.lists[l].size(); ++i) {
            out.items.push_back({l, i});
            out.heights.push_back(
                sizes.height(row_key({lang, sections[l], out.lists[l][i].file_name}), guesses[l]));
        }
    }
    return layout_;
}

// A label has no row and gets an empty file name, which find_item reads back as the label.
ItemRef item_ref(const ListLayout& layout, std::size_t item) {
    const ListItem& it = layout.items[item];
    return {it.list, it.row ? layout.lists[it.list][*it.row].file_name : std::string()};
}

// Gives nothing when the row has gone or the search hides it. The second label follows the first
// label and its rows: item 4 after 3 rows.
std::optional<std::size_t> find_item(const ListFamily& family, const ListLayout& layout,
                                     const ItemRef& ref) {
    const std::size_t first_size = layout.lists[0].size();
    if (ref.file_name.empty())
        return ref.list == 0 ? 0 : 1 + first_size;
    const auto row = find_row_index(family, layout.lists[ref.list], ref.file_name);
    if (!row)
        return std::nullopt;
    return item_index(ref.list, *row, first_size);
}

std::optional<std::vector<LayoutCache::RowChange>>
LayoutCache::mend_rows(const ListFamily& family, const state::ProjectPosts& posts,
                       std::uint64_t posts_version, const std::string& lang) {
    if (!inputs_)
        return std::nullopt;
    const Source& kept = inputs_->source;
    const state::PostsEdit& edit = posts.last_edit;
    // A whole read of the posts carries no edit.
    if (edit.changed.empty() || kept.family != &family || kept.posts != &posts ||
        kept.lang != lang || edit.base != kept.posts_version || posts_version != edit.base + 1)
        return std::nullopt;
    // A post of another language may be a translation of this one's rows, or their source.
    for (const state::PostPlace& place : edit.changed)
        if (place.family == family.lists && place.lang != lang)
            return std::nullopt;
    const Section sections[2] = {Section::Queue, Section::Published};
    std::vector<RowChange> changes;
    for (int l = 0; l < 2; ++l) {
        std::vector<std::string_view> names;
        for (const state::PostPlace& place : edit.changed)
            if (place.family == family.lists && place.lang == lang && place.section == sections[l])
                names.push_back(place.file_name);
        if (names.empty())
            continue;
        std::vector<PostRow>& rows = all_[l];
        // Out first, from the end so that the places stay right; then in, from the start, each
        // at its place in the list as it now is.
        std::vector<std::size_t> gone;
        for (std::string_view name : names)
            if (auto at = find_row_index(family, rows, name))
                gone.push_back(*at);
        std::ranges::sort(gone);
        for (auto i = gone.rbegin(); i != gone.rend(); ++i) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*i));
            changes.push_back({l, *i, false});
        }
        std::vector<std::pair<std::size_t, PostRow>> added;
        for (std::string_view name : names)
            if (auto found = family.find_row(posts, lang, sections[l], name))
                added.push_back(std::move(*found));
        std::ranges::sort(added, {}, &std::pair<std::size_t, PostRow>::first);
        for (auto& [at, row] : added) {
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
            changes.push_back({l, at, true});
        }
    }
    return changes;
}

// Works on the rows that get last left in all_, so it belongs after a call to get.
void LayoutCache::prepare_search() {
    for (int l = 0; l < 2; ++l)
        searches_[l].prepare(all_[l]);
}

} // namespace quill::screens
