#include "screens/list_layout.hpp"

#include "base/text.hpp"
#include "screens/list_actions.hpp"

namespace quill::screens {

using state::Section;

const ListLayout& LayoutCache::get(const ListFamily& family, const state::ProjectPosts& posts,
                                   std::uint64_t posts_version, const std::string& lang,
                                   const std::string& typed, std::uint64_t measured,
                                   const ui::RowSizes& sizes) {
    const Source source{&family, &posts, posts_version, lang};
    const Inputs inputs{source, typed, measured};
    if (inputs_ == inputs)
        return layout_;
    const Section sections[2] = {Section::Queue, Section::Published};
    const double guesses[2] = {QUEUED_GUESS, SECOND_GUESS};
    if (!inputs_ || inputs_->source != source) {
        for (int l = 0; l < 2; ++l)
            all_[l] = family.rows(posts, lang, sections[l]);
    }
    inputs_ = inputs;
    ListLayout& out = layout_;
    out.items.clear();
    out.heights.clear();
    const bool filtering = !trim_unicode_space(typed).empty();
    for (int l = 0; l < 2; ++l) {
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

void LayoutCache::prepare_search() {
    for (int l = 0; l < 2; ++l)
        searches_[l].prepare(all_[l]);
}

} // namespace quill::screens
