#pragma once

// Which rows of a long list exist in the page. The page draws only the rows in and near a
// windowed container's view (see `ViewportReport`); spacers stand in for the others, sized from
// the rows' heights as the page measured them, or as guessed for rows it never drew.

#include "ui/edits.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quill::ui {

struct WindowView {
    double top = 0;
    // 0 until the page has reported: the window then covers a first screenful.
    double height = 0;
    bool operator==(const WindowView&) const = default;
};

struct WindowRange {
    std::size_t first = 0;   // the first row present
    std::size_t last = 0;    // one past the last row present
    double space_before = 0; // the height of the rows before `first`
    double space_after = 0;  // the height of the rows from `last` on
    bool operator==(const WindowRange&) const = default;
};

// How far around the view rows exist, and how many rows the window's ends move by at least, so that
// a scroll of a few pixels changes nothing in the page.
struct WindowTuning {
    double margin = 600;
    std::size_t step = 8;
    // The view's height before the page reports one.
    double first_height = 1200;
};

// Rows `first` to `last` (one past) of a list.
struct RowSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The rows of `heights` (in list order) that overlap the view widened by the margin, their ends
// rounded out to multiples of the step. When row `keep` (one the focus goes to) is not among them,
// the rows around it instead: the page is about to scroll there. `present`, the rows the page
// holds now at their places in `heights`, stays while it covers that widened view and is not
// much longer than the window would be: a row taken out above does not bring a new one in below.
[[nodiscard]] WindowRange window_range(std::span<const double> heights, WindowView view,
                                       std::optional<std::size_t> keep = std::nullopt,
                                       std::optional<RowSpan> present = std::nullopt,
                                       WindowTuning tuning = {});

// The heights the page measured, by row key. A key starts with its kind ("row-q:...", "label:...");
// a row never measured is guessed as the smallest measured row of its kind, so that the usual
// one-line row is the guess and the list's length barely moves as rows get measured.
class RowSizes {
  public:
    void take(const ViewportReport& report);
    [[nodiscard]] double height(const std::string& key, double fallback) const;

  private:
    std::unordered_map<std::string, double> measured_;
    std::unordered_map<std::string, double> smallest_by_kind_;
};

} // namespace quill::ui
