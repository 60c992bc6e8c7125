// Which rows of a long list the page holds for a scroll position, and the heights it guesses for
// the rows it never drew.

#include "ui/window_range.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace quill::ui;

namespace {

const WindowTuning TUNING{.margin = 100, .step = 4, .first_height = 300};

} // namespace

TEST(WindowRange, RowsAroundTheViewWithSpacersForTheRest) {
    const std::vector<double> rows(1000, 50.0); // 50,000 px in all
    struct Case {
        WindowView view;
        WindowRange expected;
    };
    const Case cases[] = {
        // Not measured yet: a first screenful (300 px) and the margin, rounded to the step.
        {{0, 0}, {0, 8, 0, 49'600}},
        // 10,000..10,400 widened by 100 each way: rows 198..210, rounded out to 196..212.
        {{10'000, 400}, {196, 212, 9'800, 39'400}},
        // Past the end (a list that just got shorter): the last view there is.
        {{90'000, 400}, {988, 1000, 49'400, 0}},
        // A few pixels on: nothing changes in the page.
        {{10'020, 400}, {196, 212, 9'800, 39'400}},
        {{-50, 400}, {0, 12, 0, 49'400}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_range(rows, c.view, std::nullopt, std::nullopt, TUNING), c.expected)
            << c.view.top << " " << c.view.height;
    }
    EXPECT_EQ(window_range({}, {0, 400}, std::nullopt, std::nullopt, TUNING),
              (WindowRange{0, 0, 0, 0}));
}

TEST(WindowRange, RowsOfOtherHeightsMoveTheRangeAndARowTheFocusGoesToIsAlwaysThere) {
    std::vector<double> rows(100, 20.0);
    rows[0] = 1'000; // a tall first row: the view at 1,000 starts at row 1
    EXPECT_EQ(window_range(rows, {1'000, 100}, std::nullopt, std::nullopt, TUNING),
              (WindowRange{0, 12, 0, 1'980 - 220}));

    // Row 90 is far below the view: the rows around it instead, its neighbours included.
    const WindowRange far = window_range(rows, {0, 100}, 90, std::nullopt, TUNING);
    EXPECT_LE(far.first, 89u);
    EXPECT_GE(far.last, 92u);
    EXPECT_GT(far.first, 12u);
    // Already in view: nothing moves.
    EXPECT_EQ(window_range(rows, {0, 100}, 2, std::nullopt, TUNING),
              window_range(rows, {0, 100}, {}, std::nullopt, TUNING));
}

TEST(WindowRange, TheRowsPresentStayWhileTheyCoverTheView) {
    const std::vector<double> rows(1000, 50.0);
    const WindowView view{10'000, 400}; // needs rows 198..210; rounded out, 196..212
    const WindowRange fresh{196, 212, 9'800, 39'400};
    struct Case {
        RowSpan present;
        std::optional<std::size_t> keep;
        WindowRange expected;
    };
    const Case cases[] = {
        // A row above the view went: the rows below moved up one place, none comes in.
        {{195, 211}, std::nullopt, {195, 211, 9'750, 39'450}},
        {{198, 210}, 200, {198, 210, 9'900, 39'500}},
        // Short of the view at one end, or much longer than a window.
        {{199, 215}, std::nullopt, fresh},
        {{180, 230}, std::nullopt, fresh},
        // The focus goes to a row they do not hold.
        {{197, 210}, 211, fresh},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_range(rows, view, c.keep, c.present, TUNING), c.expected)
            << c.present.first << ".." << c.present.last;
}

TEST(RowSizes, MeasuredHeightsElseTheSmallestOfTheKindElseTheGuess) {
    RowSizes sizes;
    EXPECT_EQ(sizes.height("row-q:fr/a.md", 78), 78);
    sizes.take({0, 400, {{"row-q:fr/a.md", 96}, {"row-q:fr/b.md", 61}, {"label:q", 30}}});
    sizes.take({0, 400, {{"row-q:fr/c.md", 0}}}); // not laid out: learns nothing
    EXPECT_EQ(sizes.height("row-q:fr/a.md", 78), 96);
    EXPECT_EQ(sizes.height("row-q:fr/z.md", 78), 61);
    EXPECT_EQ(sizes.height("row-q:fr/c.md", 78), 61);
    EXPECT_EQ(sizes.height("row-p:fr/a.md", 52), 52);
    sizes.take({0, 400, {{"row-q:fr/a.md", 61}}});
    EXPECT_EQ(sizes.height("row-q:fr/a.md", 78), 61);
}
