#include "ui/window_range.hpp"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace quill::ui {

namespace {

std::string_view kind_of(std::string_view key) {
    return key.substr(0, key.find(':'));
}

} // namespace

WindowRange window_range(std::span<const double> heights, WindowView view,
                         std::optional<std::size_t> keep, WindowTuning tuning) {
    const std::size_t n = heights.size();
    // tops[i] is where row i starts; tops[n] the list's height.
    std::vector<double> tops(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        tops[i + 1] = tops[i] + heights[i];
    const double height = view.height > 0 ? view.height : tuning.first_height;
    const std::size_t step = std::max<std::size_t>(tuning.step, 1);

    auto around = [&](double wanted_top) {
        const double top = std::clamp(wanted_top, 0.0, std::max(0.0, tops[n] - height));
        const double from = top - tuning.margin;
        const double to = top + height + tuning.margin;
        // The first row ending below `from`; the first row starting at or after `to`.
        auto first = static_cast<std::size_t>(std::upper_bound(tops.begin() + 1, tops.end(), from) -
                                              (tops.begin() + 1));
        auto last = static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end() - 1, to) -
                                             tops.begin());
        first = std::min(first / step * step, n);
        last = std::max(std::min((last + step - 1) / step * step, n), first);
        return std::pair{first, last};
    };
    auto [first, last] = around(view.top);
    // A row the focus goes to far from the view: the view is about to move there.
    if (keep && *keep < n && (*keep < first || *keep >= last))
        std::tie(first, last) = around(tops[*keep] - height / 2);
    return {first, last, tops[first], tops[n] - tops[last]};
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
