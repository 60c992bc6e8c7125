#include "ui/window_range.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace quill::ui {

namespace {

std::string_view kind_of(std::string_view key) {
    return key.substr(0, key.find(':'));
}

} // namespace

WindowRange window_range(std::span<const double> heights, WindowView view,
                         std::optional<std::size_t> keep, std::optional<RowSpan> present,
                         WindowTuning tuning) {
    const std::size_t n = heights.size();
    // tops[i] is where row i starts; tops[n] the list's height.
    std::vector<double> tops(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        tops[i + 1] = tops[i] + heights[i];
    const double height = view.height > 0 ? view.height : tuning.first_height;
    const std::size_t step = std::max<std::size_t>(tuning.step, 1);

    // The rows needed around a view's top, then those rows rounded out.
    auto needed = [&](double wanted_top) {
        const double top = std::clamp(wanted_top, 0.0, std::max(0.0, tops[n] - height));
        const double from = top - tuning.margin;
        const double to = top + height + tuning.margin;
        // The first row ending below `from`; the first row starting at or after `to`.
        const auto first = static_cast<std::size_t>(
            std::upper_bound(tops.begin() + 1, tops.end(), from) - (tops.begin() + 1));
        const auto last = static_cast<std::size_t>(
            std::lower_bound(tops.begin(), tops.end() - 1, to) - tops.begin());
        return RowSpan{first, last};
    };
    auto rounded = [&](RowSpan rows) {
        const std::size_t first = std::min(rows.first / step * step, n);
        return RowSpan{first, std::max(std::min((rows.last + step - 1) / step * step, n), first)};
    };
    const RowSpan wanted = needed(view.top);
    RowSpan rows = rounded(wanted);
    if (keep && *keep < n && (*keep < rows.first || *keep >= rows.last)) {
        // A row the focus goes to far from the view: the view is about to move there.
        rows = rounded(needed(tops[*keep] - height / 2));
    } else if (present && present->first <= wanted.first && wanted.last <= present->last &&
               present->last <= n &&
               (!keep || (present->first <= *keep && *keep < present->last)) &&
               present->last - present->first <= rows.last - rows.first + step) {
        rows = *present;
    }
    return {rows.first, rows.last, tops[rows.first], tops[n] - tops[rows.last]};
}

void RowSizes::take(const ViewportReport& report) {
    for (const auto& [key, size] : report.sizes) {
        if (size <= 0)
            continue; // not laid out (hidden): no height to learn
        measured_.insert_or_assign(key, size);
        auto [kind, fresh] = smallest_by_kind_.try_emplace(std::string(kind_of(key)), size);
        if (!fresh)
            kind->second = std::min(kind->second, size);
    }
}

double RowSizes::height(const std::string& key, double fallback) const {
    if (auto it = measured_.find(key); it != measured_.end())
        return it->second;
    if (auto it = smallest_by_kind_.find(std::string(kind_of(key))); it != smallest_by_kind_.end())
        return it->second;
    return fallback;
}

} // namespace quill::ui
