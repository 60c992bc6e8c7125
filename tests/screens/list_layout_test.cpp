// The lists' layout is kept between renders: each of its inputs, when it changes, must show in
// the layout, and nothing else may.

#include "screens/list_layout.hpp"

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::screens;

namespace {

state::Post post(std::string file, std::string title) {
    state::Post p;
    p.file_name = std::move(file);
    p.title = std::move(title);
    return p;
}

std::vector<std::string> titles(std::span<const PostRow> rows) {
    std::vector<std::string> out;
    for (const PostRow& r : rows)
        out.push_back(r.title);
    return out;
}

} // namespace

TEST(LayoutCache, EachInputThatChangesShowsInTheLayout) {
    const ListFamily& blog = list_family(ContentMode::Blog);
    state::ProjectPosts posts;
    posts.queue_fr = {post("a.md", "Été à Brest"), post("b.md", "Hiver")};
    posts.published_fr = {post("c.md", "Printemps")};
    posts.queue_en = {post("d.md", "Summer")};
    ui::RowSizes sizes;
    LayoutCache cache;
    std::uint64_t version = 0;
    std::uint64_t measured = 0;
    auto get = [&](const std::string& lang, const std::string& typed) -> const ListLayout& {
        return cache.get(blog, posts, version, lang, typed, measured, sizes);
    };

    const ListLayout* layout = &get("fr", "");
    EXPECT_EQ(titles(layout->lists[0]), (std::vector<std::string>{"Été à Brest", "Hiver"}));
    EXPECT_EQ(titles(layout->lists[1]), (std::vector<std::string>{"Printemps"}));
    // Label, two rows, label, one row; rows not yet measured take their kind's guess.
    ASSERT_EQ(layout->items.size(), 5u);
    EXPECT_EQ(layout->heights, (std::vector<double>{LABEL_GUESS, QUEUED_GUESS, QUEUED_GUESS,
                                                    LABEL_GUESS, SECOND_GUESS}));

    // The search narrows the rows and keeps the totals.
    layout = &get("fr", "ete");
    EXPECT_EQ(titles(layout->lists[0]), std::vector<std::string>{"Été à Brest"});
    EXPECT_TRUE(layout->lists[1].empty());
    EXPECT_EQ(layout->totals[0], 2u);
    EXPECT_EQ(layout->items.size(), 3u);

    // The posts changed: seen only through their version, as the signal counts it.
    posts.queue_fr[0].title = "Été à Morlaix";
    EXPECT_EQ(titles(get("fr", "ete").lists[0]), std::vector<std::string>{"Été à Brest"});
    ++version;
    EXPECT_EQ(titles(get("fr", "ete").lists[0]), std::vector<std::string>{"Été à Morlaix"});

    // Another language.
    EXPECT_EQ(titles(get("en", "").lists[0]), std::vector<std::string>{"Summer"});

    // A measured row: its height, and the smallest of its kind for the rows not measured.
    EXPECT_EQ(get("fr", "").heights[1], QUEUED_GUESS);
    sizes.take(ui::ViewportReport{0, 600, {{"row-q:fr/b.md", 40}}});
    EXPECT_EQ(get("fr", "").heights[1], QUEUED_GUESS) << "until the measure is counted";
    ++measured;
    layout = &get("fr", "");
    EXPECT_EQ(layout->heights[1], 40);
    EXPECT_EQ(layout->heights[2], 40);

    // Search keys folded ahead of time change nothing found.
    cache.prepare_search();
    EXPECT_EQ(titles(get("fr", "hiv").lists[0]), std::vector<std::string>{"Hiver"});
}
