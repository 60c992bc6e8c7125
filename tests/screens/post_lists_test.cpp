// The post lists at scale on the headless host: only the rows near the view exist, the search
// narrows both lists, and the keyboard moves the selection.

#include "screens/post_lists.hpp"
#include "screens_test_support.hpp"

using namespace quill;
using namespace quill::screens;
using namespace quill::screens::testing;

namespace {

// The labels, the aria-setsize values and the file names expected below are written out as
// literals, so changing either count means changing them too.
constexpr std::size_t QUEUED = 120;
constexpr std::size_t PUBLISHED = 10'000;

// Only the file name and the title vary. Everything else is the same for each post, so a search
// that tells two posts apart does so by one of those two.
state::Post post(std::string file, std::string title) {
    state::Post p;
    p.file_name = std::move(file);
    p.title = std::move(title);
    p.date = "2025-08-29T00:00:00-00:00";
    p.lang = "fr";
    p.content = "---\ntitle: x\n---\nBody\n";
    return p;
}

// "<prefix><i><suffix>", built by appending (GCC 12 at -O3 warns, wrongly, on "text" + string).
std::string numbered(const char* prefix, std::size_t i, const char* suffix = "") {
    std::string out = prefix;
    out += std::to_string(i);
    out += suffix;
    return out;
}

state::ProjectPosts many_posts() {
    state::ProjectPosts posts;
    for (std::size_t i = 0; i < QUEUED; ++i)
        state::blog_list(posts, "fr", state::Section::Queue)
            .push_back(post(numbered("q", i, ".md"),
                            i % 40 == 0 ? numbered("Été n°", i) : numbered("Brouillon ", i)));
    for (std::size_t i = 0; i < PUBLISHED; ++i)
        state::blog_list(posts, "fr", state::Section::Published)
            .push_back(post(numbered("p", i, ".md"), numbered("Article ", i)));
    return posts;
}

// PostLists wants a task owner, which only a component's scope can give, so this small parent
// exists to pass on its own.
ui::Node Harness(ui::Scope& s, SharedState shared, EditorModel model) {
    return ui::el("div", {ui::cls("panels")},
                  ui::component(PostLists, shared, ContentMode::Blog, model, s.task_owner()));
}

class PostListsTest : public ScreenTest {
  protected:
    // Mounting waits for SetUp because it hands over shared and model, which are members of this
    // class and are not yet built while the base constructor runs.
    void SetUp() override {
        runtime.mount(ui::component(Harness, shared, model));
        settle();
    }

    ui::NodeId list() { return *host.query(".post-lists"); }
    // Plays the part of the page reporting its viewport: the scroll offset, the visible height and
    // the measured heights of rows by key. Sizes left out mean that nothing new was measured.
    void scroll_to(double top, double height,
                   std::vector<std::pair<std::string, double>> sizes = {}) {
        ui::PageEvent e{.node = list(), .type = "viewport", .bubbles = false};
        e.viewport = ui::ViewportReport{top, height, std::move(sizes)};
        ASSERT_TRUE(host.fire(list(), std::move(e)));
        settle();
    }
    std::vector<std::string> titles() { return texts(".post-item-title"); }
    // The title must belong to exactly one drawn row, so a row far from the view has to be brought
    // in first, by scrolling, searching or a key. A failed ASSERT here leaves only this helper,
    // and the calling test goes on.
    void press(std::string_view title, std::string_view key) {
        auto found = host.query_text(".post-item-title", title);
        ASSERT_EQ(found.size(), 1u) << title;
        ASSERT_TRUE(host.press_key(found.front(), "keydown", key));
        settle();
    }
    // The headless host shows a request for focus as the data-focus attribute. Two marked titles
    // count as a failure, since the focus can be in one place only.
    std::string focused_title() {
        auto found = host.query_all(".post-item-title[data-focus]");
        if (found.empty())
            ADD_FAILURE() << host.outer_html(host.query_all(".post-item")[2]);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : host.text(found.front());
    }

    state::AppConfig settings() const {
        state::AppConfig c;
        c.project_path = project_dir().string();
        return c;
    }
    // The order of the declarations matters: config is built from settings(), which needs the
    // base's scratch project, and shared takes config in turn.
    ui::Signal<state::AppConfig> config{settings()};
    // The values go in by position, so they must follow the order SharedState expects. Every test
    // starts with all the posts loaded and none selected.
    SharedState shared{config,
                       ui::Signal(many_posts()),
                       ui::Signal(std::optional<state::Post>{}),
                       ui::Signal(false),
                       ui::Signal(false),
                       ui::Signal(ContentMode::Blog),
                       ui::Signal(std::optional<state::LinkedInPost>{}),
                       ui::Signal(false)};
    EditorModel model = make_editor_model();
};

TEST_F(PostListsTest, OnlyTheRowsNearTheViewExistAndTheEndIsReachable) {
    // Before the page says how tall the list is: a first screenful and a margin.
    const auto first = titles();
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), 60u);
    EXPECT_EQ(first.front(), "Été n°0");
    // Only the queue has a label so far: the heading of the published list comes after 120 rows,
    // below the part that is drawn.
    EXPECT_EQ(texts(".section-label"), std::vector<std::string>{"Queue (120)"});
    // Over ten thousand posts are loaded, so a single node for each of them would already break
    // this bound.
    EXPECT_LT(host.node_count(), 1'500u);
    const auto rows = host.query_all(".post-item");
    // Positions count from 1 and the set size is that of the whole queue, so a screen reader hears
    // "2 of 120" however few rows are drawn.
    EXPECT_EQ(host.attribute(rows[1], "aria-posinset"), "2");
    EXPECT_EQ(host.attribute(rows[1], "aria-setsize"), "120");
    EXPECT_EQ(texts(".post-item-date")[0], "2025-08-29");

    // Measured rows, then the view at the very end: the last rows, and the spacer above them
    // carries the height of all the others.
    scroll_to(0, 600, {{"row-q:fr/q0.md", 70}, {"row-q:fr/q1.md", 70}, {"label:q", 30}});
    // The offset lies far beyond the end of the content, so the list has to settle on its last
    // rows rather than draw nothing.
    scroll_to(1e9, 600, {});
    const auto last = titles();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), "Article 9999");
    EXPECT_LT(last.size(), 60u);
    // Each list counts for itself: the last row belongs to a set of 10000, not of 10120.
    EXPECT_EQ(host.attribute(host.query_all(".post-item").back(), "aria-setsize"), "10000");
    const auto spacer = host.query(".list-spacer");
    ASSERT_TRUE(spacer);
    EXPECT_NE(host.attribute(*spacer, "style")->find("height:"), std::string::npos);

    ASSERT_TRUE(host.click(host.query_text(".post-item-title", "Article 9999").front()));
    settle();
    ASSERT_TRUE(shared.selected_post.peek());
    EXPECT_EQ(shared.selected_post.peek()->file_name, "p9999.md");
    // The selected row is the one the Tab key can reach.
    EXPECT_EQ(attribute_of(".post-item.selected .post-item-title", "tabindex"), "0");
}

TEST_F(PostListsTest, ARowGoneAboveRenumbersTheRowsBelowAndBringsNoNewRowIn) {
    // In file name order, as the blog's lists are read.
    state::ProjectPosts sorted = many_posts();
    std::ranges::sort(state::blog_list(sorted, "fr", state::Section::Queue), {},
                      &state::Post::file_name);
    shared.posts.set(std::move(sorted));
    settle();
    scroll_to(0, 600, {});
    const auto before = titles();
    ASSERT_GT(before.size(), 3u);

    // The second row published, as Publish mends the lists.
    const std::uint64_t base = shared.posts.version();
    shared.posts.modify([&](state::ProjectPosts& posts) {
        const std::string name = state::blog_list(posts, "fr", state::Section::Queue)[1].file_name;
        state::blog_list(posts, "fr", state::Section::Queue)
            .erase(state::blog_list(posts, "fr", state::Section::Queue).begin() + 1);
        posts.last_edit = {base, {{state::Family::Blog, "fr", state::Section::Queue, name}}};
        return true;
    });
    settle();
    auto expected = before;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(titles(), expected);
    const auto rows = host.query_all(".post-item");
    EXPECT_EQ(host.attribute(rows[1], "aria-posinset"), "2");
    EXPECT_EQ(host.attribute(rows.back(), "aria-posinset"), std::to_string(rows.size()));
    EXPECT_EQ(host.attribute(rows[1], "aria-setsize"), "119");
}

TEST_F(PostListsTest, SearchNarrowsBothListsAndEscapeClearsIt) {
    const ui::NodeId search = *host.query(".list-search");
    // Typed without accents or capitals, the text still has to find "Été".
    ASSERT_TRUE(host.type(search, "ete"));
    settle();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Été n°0", "Été n°40", "Été n°80"}));
    EXPECT_EQ(texts(".section-label"),
              (std::vector<std::string>{"Queue (3 of 120)", "Published (0 of 10000)"}));
    // The notice is for a search that finds nothing at all; the published list alone being empty
    // does not bring it up.
    EXPECT_TRUE(host.query_all(".list-empty").empty());

    // The title of this post is "Article 9998", with no "p" before the number, so only its file
    // name p9998.md can match.
    ASSERT_TRUE(host.type(search, "p9998"));
    settle();
    EXPECT_EQ(titles(), std::vector<std::string>{"Article 9998"}) << "file names match too";

    ASSERT_TRUE(host.type(search, "zzz"));
    settle();
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(text_of(".list-empty"), "No post matches \u201Czzz\u201D.");

    ASSERT_TRUE(host.press_key(search, "keydown", "Escape"));
    settle();
    EXPECT_EQ(host.value(search), "");
    EXPECT_EQ(texts(".section-label").front(), "Queue (120)");

    // Ctrl+K, wherever the focus is, asks the page to focus the field.
    EXPECT_FALSE(host.attribute(search, "data-focus"));
    // The key is sent to the body, outside the lists, to show that the shortcut does not depend on
    // where the focus is.
    ASSERT_TRUE(host.press_key(ui::BODY_NODE, "keydown", "k", {.ctrl = true}));
    settle();
    EXPECT_TRUE(host.attribute(search, "data-focus"));
}

TEST_F(PostListsTest, ArrowsHomeAndEndSelectAndEnterMovesOnToTheEditor) {
    press("Brouillon 1", "Enter");
    EXPECT_EQ(shared.selected_post.peek()->file_name, "q1.md");
    // Each key goes to the row selected by the step before, as it would with a real focus.
    press("Brouillon 1", "ArrowDown");
    EXPECT_EQ(shared.selected_post.peek()->file_name, "q2.md");
    EXPECT_EQ(focused_title(), "Brouillon 2");
    press("Brouillon 2", "ArrowUp");
    press("Brouillon 1", "ArrowUp");
    EXPECT_EQ(shared.selected_post.peek()->file_name, "q0.md");
    press("Été n°0", "ArrowUp"); // the first row: nothing above
    EXPECT_EQ(shared.selected_post.peek()->file_name, "q0.md");

    // End: the last published post, far below, is drawn and takes the focus.
    press("Été n°0", "End");
    EXPECT_EQ(shared.selected_post.peek()->file_name, "p9999.md");
    EXPECT_EQ(focused_title(), "Article 9999");
    press("Article 9999", "Home");
    EXPECT_EQ(shared.selected_post.peek()->file_name, "q0.md");

    // Down from the queue's last row goes on to the published list, whatever the search left.
    ASSERT_TRUE(host.type(*host.query(".list-search"), "119"));
    // The search leaves one queued post, number 119, and the published posts with 119 in their
    // names. The first of these is p119.md, ahead of p1119.md, so that is where ArrowDown must
    // lead.
    settle();
    press("Brouillon 119", "Enter");
    press("Brouillon 119", "ArrowDown");
    EXPECT_EQ(shared.selected_post.peek()->file_name, "p119.md");
    ASSERT_TRUE(host.press_key(*host.query(".list-search"), "keydown", "Escape"));
    settle();
    // Clearing the search has to bring the first row back, or press would not find it. This Enter
    // only selects; the second one, below, is the one that moves on.
    press("Été n°0", "Enter");

    EXPECT_EQ(shared.selected_post.peek()->file_name, "q0.md");
    // Earlier keys may have run scripts of their own, so the count is taken here and exactly one
    // more is expected.
    const std::size_t before = host.evaluations().size();
    press("Été n°0", "Enter"); // the selected row: on to the next region
    ASSERT_EQ(host.evaluations().size(), before + 1);
    EXPECT_NE(host.evaluations().back().function_body.find("moveRegion(1)"), std::string::npos);
}

} // namespace

TEST_F(PostListsTest, AOneLanguageBlogOpensOnItsLanguageAndAnUnknownLayoutSaysSo) {
    state::ProjectPosts english;
    state::blog_list(english, "en", state::Section::Published)
        .push_back(post("_posts/2020-01-01-a.md", "An English post"));
    state::blog_list(english, "en", state::Section::Published).back().lang = "en";
    state::ProjectConfig jekyll = state::ProjectConfig::defaults();
    jekyll.site =
        state::SiteRules{state::Generator::Jekyll,       "en",  state::LanguageRule::Single,
                         state::FrontMatterFormat::Yaml, false, "date"};
    jekyll.content_paths = state::ContentPaths{{{"en", {"_drafts", "_posts"}}}};
    shared.posts.set(english);
    shared.project.set(jekyll);
    settle();
    EXPECT_EQ(titles(), std::vector<std::string>{"An English post"});
    EXPECT_EQ(texts(".lang-tabs .tab-none"), std::vector<std::string>{"FR: none"});
    EXPECT_EQ(attribute_of(".lang-tabs .tab-none", "title"), "This blog has no French posts");

    // Nothing recognised and nothing listed: the lists say where the app looked.
    shared.posts.set(state::ProjectPosts{});
    shared.project.set(state::ProjectConfig::defaults());
    settle();
    const auto note = texts(".layout-unknown p");
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(note.front(),
              "No posts found in " + project_dir().string() + ": the layout was not recognised");
    EXPECT_FALSE(texts(".layout-unknown li").empty());
    EXPECT_TRUE(texts(".section-label").empty()); // the note, not two empty lists
    EXPECT_TRUE(texts(".lang-tabs .tab-none").empty());
}
