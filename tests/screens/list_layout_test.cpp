// The lists' layout is kept between renders: each of its inputs, when it changes, must show in
// the layout, and nothing else may.

#include "screens/list_layout.hpp"

#include <algorithm>
#include <functional>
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
    state::blog_list(posts, "fr", state::Section::Queue) = {post("a.md", "Été à Brest"),
                                                            post("b.md", "Hiver")};
    state::blog_list(posts, "fr", state::Section::Published) = {post("c.md", "Printemps")};
    state::blog_list(posts, "en", state::Section::Queue) = {post("d.md", "Summer")};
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
    state::blog_list(posts, "fr", state::Section::Queue)[0].title = "Été à Morlaix";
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

// An edit in place is mended at its entries: the layout must be the one built from scratch, with
// the heights measured before kept for the rows that stayed.
TEST(LayoutCache, AnEditInPlaceGivesTheLayoutBuiltAfresh) {
    const ListFamily& blog = list_family(ContentMode::Blog);
    using state::Family;
    using state::Section;
    state::ProjectPosts posts;
    state::blog_list(posts, "fr", state::Section::Queue) = {post("a.md", "A"), post("b.md", "B"),
                                                            post("c.md", "C")};
    state::blog_list(posts, "fr", state::Section::Published) = {
        post("m.md", "M"), post("p.md", "P"), post("t.md", "T")};
    state::blog_list(posts, "en", state::Section::Queue) = {post("e.md", "E")};
    ui::RowSizes sizes;
    sizes.take(ui::ViewportReport{0, 600, {{"row-q:fr/c.md", 90}, {"row-p:fr/t.md", 50}}});
    LayoutCache cache;
    std::uint64_t version = 0;

    struct Edit {
        const char* what;
        std::function<void(state::ProjectPosts&)> change;
        std::vector<state::PostPlace> changed;
        std::string typed;
    };
    auto at = [](Section section, std::string name) {
        return state::PostPlace{Family::Blog, "fr", section, std::move(name)};
    };
    const std::vector<Edit> edits = {
        {"b published",
         [](state::ProjectPosts& p) {
             state::blog_list(p, "fr", state::Section::Queue)
                 .erase(state::blog_list(p, "fr", state::Section::Queue).begin() + 1);
             state::blog_list(p, "fr", state::Section::Published)
                 .insert(state::blog_list(p, "fr", state::Section::Published).begin(),
                         post("b.md", "B"));
         },
         {at(Section::Queue, "b.md"), at(Section::Published, "b.md")},
         ""},
        {"a title changed",
         [](state::ProjectPosts& p) {
             state::blog_list(p, "fr", state::Section::Queue)[0].title = "A2";
         },
         {at(Section::Queue, "a.md")},
         ""},
        {"the last row gone, a new first one",
         [](state::ProjectPosts& p) {
             state::blog_list(p, "fr", state::Section::Published).pop_back();
             state::blog_list(p, "fr", state::Section::Published)
                 .insert(state::blog_list(p, "fr", state::Section::Published).begin(),
                         post("0.md", "Zero"));
         },
         {at(Section::Published, "t.md"), at(Section::Published, "0.md")},
         ""},
        {"another language's post",
         [](state::ProjectPosts& p) {
             state::blog_list(p, "en", state::Section::Queue)[0].title = "E2";
         },
         {{Family::Blog, "en", Section::Queue, "e.md"}},
         ""},
        {"while searching",
         [](state::ProjectPosts& p) {
             state::blog_list(p, "fr", state::Section::Queue)[0].title = "Ax";
         },
         {at(Section::Queue, "a.md")},
         "x"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        cache.get(blog, posts, version, "fr", edit.typed, 1, sizes);
        edit.change(posts);
        posts.last_edit = {version, edit.changed};
        ++version;
        const ListLayout& mended = cache.get(blog, posts, version, "fr", edit.typed, 1, sizes);
        LayoutCache fresh;
        const ListLayout& built = fresh.get(blog, posts, 0, "fr", edit.typed, 1, sizes);
        for (int l = 0; l < 2; ++l) {
            EXPECT_TRUE(std::ranges::equal(mended.lists[l], built.lists[l])) << "list " << l;
            EXPECT_EQ(mended.totals[l], built.totals[l]);
        }
        EXPECT_EQ(mended.heights, built.heights);
        ASSERT_EQ(mended.items.size(), built.items.size());
        for (std::size_t i = 0; i < mended.items.size(); ++i) {
            EXPECT_EQ(mended.items[i].list, built.items[i].list);
            EXPECT_EQ(mended.items[i].row, built.items[i].row);
        }
    }

    // An edit made on a version this cache never laid out is not mended from: what changed
    // since is not in it.
    state::blog_list(posts, "fr", state::Section::Queue)[0].title = "A3";
    posts.last_edit = {version + 5, {at(Section::Queue, "c.md")}};
    version += 6;
    EXPECT_EQ(titles(cache.get(blog, posts, version, "fr", "", 1, sizes).lists[0])[0], "A3");
}
