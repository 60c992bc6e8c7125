#include "ui/diff.hpp"
#include "ui_test_support.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <random>

using namespace quill::ui;
using namespace quill::ui::testing;

namespace {

using Edits = std::vector<Edit>;

// What the test draws next. Never equal to the last one, so every set re-renders.
struct Frame {
    Node node;
    bool operator==(const Frame&) const { return false; }
};

// Reading the signal during the render ties the component to it, so setting the frame and flushing
// runs this again with the new tree.
Node ShowFrame(Scope&, Signal<Frame> frame) {
    return frame.get().node;
}

class DiffTest : public UiTest {
  protected:
    // The component mounts with the empty initial frame, and the first tree then arrives as an
    // update that replaces the placeholder. Ids in these tests therefore do not start at 1 for the
    // root element.
    void mount(Node first) {
        runtime.mount(component(ShowFrame, frame));
        show(std::move(first));
    }
    // Renders `next` and returns the edits of that flush.
    Edits show(Node next) {
        // The host keeps its last batch when a flush sends nothing. Comparing the apply counts
        // tells the two cases apart; without it an unchanged tree would return the edits of an
        // earlier flush.
        const auto applies = host.apply_count();
        frame.set(Frame{std::move(next)});
        runtime.flush();
        return host.apply_count() == applies ? Edits{} : host.last_batch();
    }
    Signal<Frame> frame{Frame{none()}};
};

// The diff alone, without a runtime or a host: its edits go to a list.
class SinkDiffTest : public ::testing::Test {
  protected:
    // The edits that build the first tree are discarded, so the first show returns what the patch
    // produced and nothing else.
    void mount(Node first) {
        root = diff.create(std::move(first), BODY_NODE, std::nullopt);
        edits.clear();
    }
    // The root is patched in place, so ids read from it afterwards describe the current tree.
    Edits show(Node next) {
        diff.patch(root, std::move(next), BODY_NODE);
        return edits.take();
    }
    PageTree page;
    EditList edits;
    // Members are initialised in declaration order, so the page and the edit list have to stay
    // above the diff that is built from them.
    Diff diff{page, edits};
    MountedNode root;
};

// Each row's text equals its key, which lets a test read the order of the keys back from the page.
std::vector<Node> items(const std::vector<std::string>& keys) {
    std::vector<Node> out;
    for (const auto& k : keys)
        out.push_back(el("li", {}, k).key(k));
    return out;
}

} // namespace

TEST_F(DiffTest, FirstRenderBuildsEachElementBeforeInsertingIt) {
    // Mounted by hand instead of through the fixture's mount, so that the batch for the empty
    // frame can be checked before another one replaces it.
    runtime.mount(component(ShowFrame, frame));
    // The empty first frame is a placeholder text (node 1).
    EXPECT_EQ(host.last_batch(), (Edits{CreateText{1, ""}, Insert{0, 1, std::nullopt}}));

    auto edits = show(
        el("div", {cls("panel"), attr("title", "t"), on_click([] {})}, el("span", {}, "hi"), "x"));
    // Ids go on from the placeholder: div 2, span 3, "hi" 4, "x" 5. Children are appended to a div
    // that is still detached, and the finished div enters the body with one insert. Placeholder 1
    // is the anchor of that insert, so its removal has to come last.
    EXPECT_EQ(edits, (Edits{
                         CreateElement{2, "div"},
                         SetAttribute{2, "class", "panel"},
                         SetAttribute{2, "title", "t"},
                         CreateElement{3, "span"},
                         CreateText{4, "hi"},
                         Insert{3, 4, std::nullopt},
                         Insert{2, 3, std::nullopt},
                         CreateText{5, "x"},
                         Insert{2, 5, std::nullopt},
                         Listen{2, "click"},
                         Insert{0, 2, 1},
                         Remove{1},
                     }));
    EXPECT_EQ(host.outer_html(0),
              R"(<body><div class="panel" title="t"><span>hi</span>x</div></body>)");
}

TEST_F(SinkDiffTest, ChangedPartsOnlyBecomeEdits) {
    mount(el("div", {cls("a"), attr("title", "t"), attr("lang", "fr")}, el("b", {}, "one"), "two"));
    // There is no host to query here, so the ids come from the mounted tree.
    const NodeId div = root.id;
    const NodeId b_text = root.children[0].children[0].id;
    const NodeId two = root.children[1].id;

    EXPECT_EQ(show(el("div", {cls("a"), attr("title", "t"), attr("lang", "fr")}, el("b", {}, "one"),
                      "two")),
              Edits{});
    // The unchanged lang yields no edit. The changed class and the new rows are set first, the
    // dropped title is removed next, and the child's text follows.
    EXPECT_EQ(show(el("div", {cls("b"), attr("lang", "fr"), attr("rows", "4")}, el("b", {}, "uno"),
                      "two")),
              (Edits{SetAttribute{div, "class", "b"}, SetAttribute{div, "rows", "4"},
                     RemoveAttribute{div, "title"}, SetText{b_text, "uno"}}));
    // The second child is still the same text node, in the mounted tree as in the page.
    EXPECT_EQ(root.children[1].id, two);
    // The page tree links siblings: the div's first child is the b element, and the node after it
    // has to be the old text.
    EXPECT_EQ(page.at(page.at(div).first_child).next, two);
}

TEST_F(DiffTest, AnotherTagReplacesTheNodeInPlace) {
    mount(el("div", {}, el("p", {}, "1"), el("span", {}, "2"), el("p", {}, "3")));
    const NodeId span = one("span");
    auto edits = show(el("div", {}, el("p", {}, "1"), el("em", {}, "2"), el("p", {}, "3")));
    const NodeId em = one("em");
    // The new element goes in before the old span, which is removed afterwards because it marks
    // the position. The text is created right after its parent, hence em + 1. Neither paragraph
    // appears in the edits.
    EXPECT_EQ(edits, (Edits{CreateElement{em, "em"}, CreateText{em + 1, "2"},
                            Insert{em, em + 1, std::nullopt}, Insert{one("div"), em, span},
                            Remove{span}}));
    EXPECT_EQ(host.inner_html(one("div")), "<p>1</p><em>2</em><p>3</p>");
}

TEST_F(SinkDiffTest, AnElementThatGainsOrLosesIsolationIsReplaced) {
    // The page cannot take an isolated element's shadow root back, and that root draws instead
    // of the element's children: the generated post's preview must not become a teaser card.
    auto preview = [](std::string html) {
        return el("div", {cls("preview-content"), attr("data-isolated", ""), inner_html(html)});
    };
    auto card = [] { return el("div", {cls("social-card")}, el("p", {}, "teaser")); };
    struct Case {
        const char* name;
        std::function<Node()> from, to;
    };
    const Case cases[] = {
        {"isolated to plain", [&] { return el("section", {}, preview("<p>body</p>")); },
         [&] { return el("section", {}, card()); }},
        {"plain to isolated", [&] { return el("section", {}, card()); },
         [&] { return el("section", {}, preview("<p>body</p>")); }},
        {"keyed, isolated to plain",
         [&] { return el("section", {}, preview("<p>body</p>").key("k")); },
         [&] { return el("section", {}, card().key("k")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mount(c.from());
        const NodeId section = root.id;
        const NodeId was = root.children[0].id;
        const Edits edits = show(c.to());
        ASSERT_FALSE(edits.empty());
        const NodeId fresh = root.children[0].id;
        EXPECT_NE(fresh, was);
        EXPECT_EQ(edits.front(), (Edit{CreateElement{fresh, "div"}}));
        EXPECT_EQ(edits.back(), (Edit{Remove{was}}));
        EXPECT_NE(std::ranges::find(edits, Edit{Insert{section, fresh, was}}), edits.end());
        for (const Edit& e : edits) {
            const auto* removed = std::get_if<RemoveAttribute>(&e);
            const auto* set = std::get_if<SetAttribute>(&e);
            EXPECT_FALSE(removed && removed->node == was) << "the old element was patched";
            EXPECT_FALSE(set && set->node == was) << "the old element was patched";
        }
        EXPECT_EQ(page.at(section).first_child, fresh);
    }

    // Isolated on both sides, it is patched: only its markup changes.
    mount(preview("<p>one</p>"));
    const NodeId kept = root.id;
    EXPECT_EQ(show(preview("<p>two</p>")), (Edits{SetInnerHtml{kept, "<p>two</p>"}}));
    EXPECT_EQ(root.id, kept);
}

TEST_F(DiffTest, KeyedRowMovesWithOneInsert) {
    mount(el("ul", {}, items({"a", "b", "c", "d"})));
    const auto before = host.query_all("li");
    auto edits = show(el("ul", {}, items({"d", "a", "b", "c"})));
    // Rows a, b and c keep their relative order, so moving d in front of a is enough. Inserting a
    // node that is already in the page moves it, so no removal is expected.
    EXPECT_EQ(edits, (Edits{Insert{one("ul"), before[3], before[0]}}));
    EXPECT_EQ(texts("li"), (std::vector<std::string>{"d", "a", "b", "c"}));
    // Same page nodes, in their new order.
    auto after = host.query_all("li");
    EXPECT_EQ(after, (std::vector<NodeId>{before[3], before[0], before[1], before[2]}));

    edits = show(el("ul", {}, items({"a", "b", "c", "d"})));
    // Going back also costs one edit: d moves to the end while the other three stay.
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_EQ(host.query_all("li"), before);
}

TEST_F(DiffTest, KeyedListsReachEveryOrderKeepingTheirNodes) {
    // Random insertions, removals and shuffles, checked against the page after every step.
    std::mt19937 rng(7);
    std::vector<std::string> current;
    // The keyed rows start empty between two unkeyed siblings, so insertions at either end of the
    // list must not cross the heading or the footer.
    mount(el("div", {}, el("h1", {}, "head"), items(current), el("footer", {}, "foot")));
    std::map<std::string, NodeId> node_of;
    // The counter only grows, so a removed key does not come back and a matching key means the
    // same row.
    int fresh = 0;
    for (int step = 0; step < 300; ++step) {
        std::vector<std::string> next;
        for (const auto& k : current)
            if (rng() % 5 != 0)
                next.push_back(k);
        const int added = static_cast<int>(rng() % 4);
        for (int i = 0; i < added; ++i)
            // Appended: `"k" + std::to_string(...)` trips GCC 12's -Wrestrict false positive.
            next.insert(next.begin() + static_cast<long>(rng() % (next.size() + 1)),
                        std::string("k").append(std::to_string(fresh++)));
        // About half of the steps shuffle everything; the others swap two positions, which may be
        // the same one.
        if (rng() % 2 == 0)
            std::shuffle(next.begin(), next.end(), rng);
        else if (next.size() > 1)
            std::swap(next[rng() % next.size()], next[rng() % next.size()]);

        show(el("div", {}, el("h1", {}, "head"), items(next), el("footer", {}, "foot")));
        ASSERT_EQ(texts("div > li"), next) << "step " << step;
        ASSERT_EQ(texts("div > *").front(), "head");
        ASSERT_EQ(texts("div > *").back(), "foot");
        std::map<std::string, NodeId> now;
        for (NodeId id : host.query_all("li"))
            now[host.text(id)] = id;
        // Rows present before and after the step must keep their node id. New rows have nothing to
        // compare with and are skipped.
        for (const auto& [k, id] : now)
            if (node_of.contains(k)) {
                ASSERT_EQ(node_of[k], id) << "row " << k << " was rebuilt at step " << step;
            }
        node_of = now;
        current = next;
    }
}

TEST_F(DiffTest, GroupsKeepTheirPlaceWhenTheyGrowShrinkOrEmpty) {
    using Case = std::vector<std::vector<std::string>>;
    // Unkeyed groups between fixed siblings, through empty and back.
    for (const Case& steps : {Case{{}, {"1"}, {"1", "2", "3"}, {"1"}, {}, {"4", "5"}},
                              Case{{"1", "2"}, {}, {}, {"3"}}}) {
        // The same group appears twice around an empty optional, so an edit meant for one group
        // would show up in the text if it landed in the other. For {"1", "2"} the paragraph reads
        // "[1212]".
        auto render = [](const std::vector<std::string>& ts) {
            std::vector<Node> group;
            for (const auto& t : ts)
                group.push_back(el("i", {}, t));
            return el("p", {}, "[", group, std::optional<Node>(), group, "]");
        };
        // Each sequence gets its own host and runtime, so no nodes carry over from the previous
        // one. The host is declared first and so outlives the runtime that uses it.
        HeadlessHost h;
        Runtime r(h);
        Signal<Frame> f{Frame{render(steps[0])}};
        r.mount(component(ShowFrame, f));
        for (const auto& ts : steps) {
            f.set(Frame{render(ts)});
            r.flush();
            std::string joined;
            for (const auto& t : ts)
                joined += t;
            EXPECT_EQ(h.text(*h.query("p")), "[" + joined + joined + "]");
        }
    }
}

TEST_F(DiffTest, ConditionalChildKeepsItsSiblings) {
    mount(el("div", {}, el("h2", {}, "a"), none(), el("button", {}, "go")));
    const NodeId button = one("button");
    show(el("div", {}, el("h2", {}, "a"), el("p", {cls("status-msg")}, "Saved."),
            el("button", {}, "go")));
    EXPECT_EQ(host.inner_html(one("div")),
              R"(<h2>a</h2><p class="status-msg">Saved.</p><button>go</button>)");
    // An equal id shows that the button was kept, not rebuilt, when its neighbour appeared.
    EXPECT_EQ(one("button"), button);
    show(el("div", {}, el("h2", {}, "a"), none(), el("button", {}, "go")));
    EXPECT_EQ(host.inner_html(one("div")), "<h2>a</h2><button>go</button>");
    EXPECT_EQ(one("button"), button);
}

TEST_F(DiffTest, InnerHtmlAndDisabledAreSentOnlyWhenTheyChange) {
    mount(el("div", {inner_html("<h1>T</h1>")}));
    const NodeId div = one("div");
    EXPECT_EQ(host.inner_html(div), "<h1>T</h1>");
    EXPECT_EQ(host.text(div), "T");
    EXPECT_EQ(show(el("div", {inner_html("<h1>T</h1>")})), Edits{});
    EXPECT_EQ(show(el("div", {inner_html("<p>a &amp; b</p>")})),
              (Edits{SetInnerHtml{div, "<p>a &amp; b</p>"}}));
    // From markup back to nodes.
    auto edits = show(el("div", {}, el("b", {}, "x")));
    ASSERT_FALSE(edits.empty());
    // The old markup is cleared before child nodes go in; otherwise the b element would join the
    // paragraph already there.
    EXPECT_EQ(edits.front(), (Edit{SetInnerHtml{div, ""}}));
    EXPECT_EQ(host.inner_html(div), "<b>x</b>");

    show(el("button", {disabled(false)}, "b"));
    const NodeId button = one("button");
    EXPECT_FALSE(host.disabled(button));
    EXPECT_EQ(show(el("button", {disabled(true)}, "b")), (Edits{SetDisabled{button, true}}));
    EXPECT_EQ(show(el("button", {disabled(true)}, "b")), Edits{});
    // Leaving the property out counts as false, so a button that was disabled needs an edit to
    // enable it again.
    EXPECT_EQ(show(el("button", {}, "b")), (Edits{SetDisabled{button, false}}));
}
