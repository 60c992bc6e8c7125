#include "ui/edits.hpp"
#include "ui/host.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

using namespace quill::ui;

TEST(Edits, WireFormatIsOneArrayPerEdit) {
    const std::vector<Edit> edits = {
        CreateElement{1, "div"},
        CreateText{2, "a\"b"},
        SetAttribute{1, "class", "x"},
        RemoveAttribute{1, "title"},
        SetText{2, "c"},
        SetValue{3, "v", 7},
        SetDisabled{3, true},
        Insert{1, 2, std::nullopt},
        Insert{0, 1, 4},
        Remove{4},
        SetInnerHtml{5, "<b>x</b>"},
        Listen{3, "input"},
        Listen{3, "keydown", {true, {"Escape", "Enter"}}},
        Listen{1, "keydown", {true, {"Ctrl+,"}, true}},
    };
    // Both sides are parsed before the comparison, so spacing and escaping do not matter while the
    // order and types of the array members do. A missing insert anchor becomes null, and a
    // listener without a filter still carries false, [] and false.
    EXPECT_EQ(nlohmann::json::parse(edits_to_text(edits)), nlohmann::json::parse(R"([
        ["element", 1, "div"], ["text", 2, "a\"b"], ["set_attribute", 1, "class", "x"],
        ["remove_attribute", 1, "title"], ["set_text", 2, "c"], ["set_value", 3, "v", 7],
        ["set_disabled", 3, true], ["insert", 1, 2, null], ["insert", 0, 1, 4],
        ["remove", 4], ["set_inner_html", 5, "<b>x</b>"], ["listen", 3, "input", false, [], false],
        ["listen", 3, "keydown", true, ["Escape", "Enter"], false],
        ["listen", 1, "keydown", true, ["Ctrl+,"], true]
    ])"));
}

TEST(PageEvent, EnvelopeRoundTripsAndBadOnesAreRefused) {
    // No value and an empty value are different events, and the trip has to keep them apart.
    for (const PageEvent& e : {PageEvent{7, "click", std::nullopt}, PageEvent{8, "input", "é\n"},
                               PageEvent{9, "change", ""}})
        EXPECT_EQ(parse_page_event(page_event_to_json(e)), e);
    EXPECT_EQ(parse_page_event(R"({"node":3,"type":"click","value":null})"),
              (PageEvent{3, "click", std::nullopt}));

    // Node ids must be whole, non-negative numbers. 4294967296 is 2^32, one more than 32 unsigned
    // bits can hold, and is refused instead of wrapping to node 0.
    for (const char* bad :
         {"", "{", "[]", "3", R"({"type":"click"})", R"({"node":"3","type":"click"})",
          R"({"node":-3,"type":"click"})", R"({"node":1.5,"type":"click"})",
          R"({"node":4294967296,"type":"click"})", R"({"node":3})", R"({"node":3,"type":""})",
          R"({"node":3,"type":7})", R"({"node":3,"type":"input","value":{}})"})
        EXPECT_FALSE(parse_page_event(bad)) << bad;
}

// A source editor's change: the splices, in order, and the document they were typed in survive
// the trip; a malformed `editor` member refuses the whole message.
TEST(PageEvent, EditorChangesRoundTripAndMalformedOnesAreRefused) {
    PageEvent typed{.node = 5, .type = "input", .version = 3};
    // Each splice is a start, a count to remove and the text to insert. The number after the list
    // is the length of the whole document once they are applied.
    typed.editor = EditorChange{"en/queue/a b.md", {{0, 1, "é"}, {4, 0, "𝕏\r\n"}, {9, 2, ""}}, 12};
    PageEvent emptied{.node = 6, .type = "input", .version = 0};
    // An empty document name with no splices is still an editor change, unlike the null below,
    // which reads as no change.
    emptied.editor = EditorChange{"", {}, 0};
    for (const PageEvent& e : {typed, emptied})
        EXPECT_EQ(parse_page_event(page_event_to_json(e)), e) << page_event_to_json(e);
    EXPECT_EQ(parse_page_event(R"({"node":3,"type":"input","editor":null})"),
              (PageEvent{3, "input", std::nullopt}));

    // The head ends in a comma, so each fragment completes the object and the fault lies in the
    // fragment alone.
    const std::string head = R"({"node":3,"type":"input","version":1,)";
    // The fragments go from a wrong type for the whole member, through missing or mistyped fields,
    // to splices with too few, too many or mistyped parts. In the last two the editor member is
    // well formed, and the message is refused for the value or the single splice beside it.
    for (const char* bad : {
             R"("editor":"x")",
             R"("editor":[])",
             R"("editor":{"splices":[],"length":0})",
             R"("editor":{"doc":7,"splices":[],"length":0})",
             R"("editor":{"doc":"d","length":0})",
             R"("editor":{"doc":"d","splices":{},"length":0})",
             R"("editor":{"doc":"d","splices":[]})",
             R"("editor":{"doc":"d","splices":[],"length":-1})",
             R"("editor":{"doc":"d","splices":[],"length":1.5})",
             R"("editor":{"doc":"d","splices":[],"length":"1"})",
             R"("editor":{"doc":"d","splices":[[0,0]],"length":0})",
             R"("editor":{"doc":"d","splices":[[0,0,"a",1]],"length":1})",
             R"("editor":{"doc":"d","splices":[[-1,0,"a"]],"length":1})",
             R"("editor":{"doc":"d","splices":[[0,"1","a"]],"length":1})",
             R"("editor":{"doc":"d","splices":[[0,0,5]],"length":1})",
             R"("editor":{"doc":"d","splices":[[0,0,"a"],"x"],"length":1})",
             R"("value":"a","editor":{"doc":"d","splices":[],"length":1})",
             R"("splice":[0,0,"a"],"length":1,"editor":{"doc":"d","splices":[],"length":1})",
         }) {
        const std::string message = head + bad + "}";
        EXPECT_FALSE(parse_page_event(message)) << message;
    }
}

TEST(Utf16, LengthCountsCodeUnits) {
    // Characters up to U+FFFF count one unit and those above count two, whatever their byte
    // length. "aé€𝕏😀" gives 1 + 1 + 1 + 2 + 2 = 7, and the mixed last case gives 16 + 2 + 1 + 10 =
    // 29.
    const struct {
        std::string text;
        std::size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"é", 1}, // two bytes
        {"€", 1}, // three bytes
        {"𝕏", 2}, // four bytes: a surrogate pair
        {"😀", 2}, // four bytes
        {"a\r\nb", 4},
        {"aé€𝕏😀", 7},
        {"0123456789abcdef𝕏é0123456789", 29}, // ASCII runs around characters that are not
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(Utf16, SplicesApplyInOrderOrNotAtAll) {
    const std::string ascii_run = "0123456789abcdefghij"; // longer than the eight-byte fast path
    // Offsets count UTF-16 units in the text as the earlier splices left it. "hello 𝕏 world" has
    // 14 units; swapping the h and then the pair at 6 keeps that length, so the "!" goes in at 14
    // and the result has 15.
    const struct {
        const char* name;
        std::string text;
        std::vector<Splice> splices;
        // Expected length of the result in UTF-16 units. A mismatch refuses the change even when
        // every splice fits.
        std::size_t length;
        std::optional<std::string> result; // nullopt: refused, text unchanged
    } cases[] = {
        {"insert inside", "abc", {{1, 0, "X"}}, 4, "aXbc"},
        {"insert at start", "abc", {{0, 0, ">"}}, 4, ">abc"},
        {"insert at end", "abc", {{3, 0, "!"}}, 4, "abc!"},
        {"replace a two-byte char", "café", {{3, 1, "e"}}, 4, "cafe"},
        {"after a three-byte char", "€x", {{1, 1, "y"}}, 2, "€y"},
        {"remove a whole pair", "a𝕏b", {{1, 2, ""}}, 2, "ab"},
        {"after an emoji", "😀", {{2, 0, "!"}}, 3, "😀!"},
        {"insert an emoji", "ab", {{1, 0, "😀"}}, 4, "a😀b"},
        {"replace a CRLF line", "a\r\nb\r\nc", {{3, 1, "B"}}, 7, "a\r\nB\r\nc"},
        {"join CRLF lines", "a\r\nb", {{1, 2, ""}}, 2, "ab"},
        {"after a pair past the fast path",
         ascii_run + "𝕏" + ascii_run,
         {{22, 0, "é"}},
         43,
         ascii_run + "𝕏é" + ascii_run},
        // The second offset counts the "é" the first one inserted.
        {"several, each on the last", "ab", {{0, 0, "é"}, {1, 0, "x"}}, 4, "éxab"},
        {"several across pairs",
         "hello 𝕏 world",
         {{0, 1, "H"}, {6, 2, "😀"}, {14, 0, "!"}},
         15,
         "Hello 😀 world!"},
        {"no splices", "abc", {}, 3, "abc"},
        {"into a pair", "a𝕏b", {{2, 0, "x"}}, 5, std::nullopt},
        {"half a pair removed", "a𝕏b", {{1, 1, ""}}, 3, std::nullopt},
        {"into a pair past the fast path", ascii_run + "𝕏", {{21, 0, "x"}}, 23, std::nullopt},
        {"start past the end", "abc", {{4, 0, "x"}}, 4, std::nullopt},
        {"removal past the end", "abc", {{2, 2, ""}}, 2, std::nullopt},
        {"wrong length", "abc", {{1, 0, "X"}}, 5, std::nullopt},
        {"wrong length without splices", "abc", {}, 4, std::nullopt},
        {"later splice past the end", "abc", {{0, 0, "X"}, {9, 0, "Y"}}, 5, std::nullopt},
        {"later splice into a pair", "𝕏", {{0, 0, "X"}, {2, 0, "Y"}}, 4, std::nullopt},
        {"several, wrong length", "abc", {{0, 0, "X"}, {4, 0, "Y"}}, 9, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(apply_utf16_splices(text, c.splices, c.length), c.result.has_value()) << c.name;
        // A refused change must leave the original text, including when an earlier splice was
        // valid: in "later splice past the end" the "X" at 0 would fit, yet it must not remain.
        EXPECT_EQ(text, c.result.value_or(c.text)) << c.name;
    }
}

TEST(PageEvent, KeyFilterEntriesMatchKeyAndModifiers) {
    struct Case {
        const char* entry;
        const char* key;
        bool ctrl, shift, alt, meta;
        bool matches;
    };
    // An entry with modifiers needs Ctrl, Alt and Meta to match exactly. Shift may be held without
    // being named, since it can be part of typing the character, as in "Ctrl++"; once named it is
    // required. Single letters compare without case, longer names such as "Delete" with it, and an
    // unknown modifier matches nothing.
    const Case cases[] = {
        {"Escape", "Escape", false, false, false, false, true},
        {"Escape", "Escape", true, true, true, true, true}, // a bare name ignores modifiers
        {"Escape", "Enter", false, false, false, false, false},
        {"Ctrl+,", ",", true, false, false, false, true},
        {"Ctrl+,", ",", false, false, false, false, false},
        {"Ctrl+,", ",", true, false, true, false, false},
        {"Ctrl+,", ",", true, false, false, true, false},
        {"Ctrl+,", ";", true, false, false, false, false},
        {"Ctrl+r", "r", true, false, false, false, true},
        {"Ctrl+r", "R", true, true, false, false, true},
        {"Ctrl+R", "r", true, false, false, false, true},
        {"Ctrl+Shift+z", "Z", true, true, false, false, true},
        {"Ctrl+Shift+z", "z", true, false, false, false, false},
        {"Ctrl++", "+", true, true, false, false, true},
        {"Ctrl+Alt+Delete", "Delete", true, false, true, false, true},
        {"Ctrl+Alt+Delete", "delete", true, false, true, false, false},
        {"Hyper+a", "a", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        PageEvent event{.node = 1, .type = "keydown", .key = c.key};
        event.ctrl = c.ctrl;
        event.shift = c.shift;
        event.alt = c.alt;
        event.meta = c.meta;
        EXPECT_EQ(key_matches(c.entry, event), c.matches)
            << c.entry << " against " << c.key << (c.ctrl ? " ctrl" : "")
            << (c.shift ? " shift" : "") << (c.alt ? " alt" : "") << (c.meta ? " meta" : "");
    }
    // An event that carries no key does not match even a bare name.
    EXPECT_FALSE(key_matches("Escape", PageEvent{.node = 1, .type = "click"}));
}

TEST(Edits, HtmlSpliceCountsUtf16AndRebuildsTheMarkup) {
    struct Case {
        std::string old_html;
        std::string next_html;
    };
    // The tail is long enough that a splice carrying the unchanged end would go far over the size
    // limit checked below.
    const std::string long_tail(3000, 'x');
    // "𝕏" and "𝕐" share three of their four bytes, so a common prefix counted in bytes has to back
    // up to the start of the character. The alphas repeat the same character, so the shared prefix
    // and suffix must not overlap.
    const Case cases[] = {
        {"<p>abc</p>", "<p>abXc</p>"},
        {"<p>é𝕏</p>" + long_tail, "<p>é𝕐</p>" + long_tail}, // same lead byte, other character
        {"<p>ab</p>", "<p>ab</p><p>new</p>"},
        {"<h1>t</h1><p>x</p>", "<p>x</p>"},
        {"", "<p>all new</p>"},
        {"<p>ααα</p>", "<p>αα</p>"},
    };
    for (const auto& c : cases) {
        const SpliceInnerHtml splice = html_splice(4, c.old_html, c.next_html);
        EXPECT_EQ(splice.node, 4u);
        // Apply as the page would, through UTF-16 offsets.
        std::string rebuilt = c.old_html;
        const std::size_t from = utf16_to_byte_offset(rebuilt, splice.at);
        // The count to remove starts at the splice, so it is converted on the rest of the string
        // and added to the byte offset.
        const std::size_t to = from + utf16_to_byte_offset(rebuilt.substr(from), splice.remove);
        rebuilt.replace(from, to - from, splice.insert);
        EXPECT_EQ(rebuilt, c.next_html) << c.old_html;
        // The limit is in bytes. The largest change here is the 14 bytes of "<p>all new</p>".
        EXPECT_LE(splice.insert.size(), 16u) << "the splice carries more than what changed";
    }
    // The page counts "𝕏" as two code units.
    EXPECT_EQ(html_splice(1, "𝕏a", "𝕏b").at, 2u);
}

// A source editor's ask: the range and its text survive the trip; a range of another shape, or
// one that ends before it starts, refuses the message.
TEST(PageEvent, SelectionReportsRoundTripAndMalformedOnesAreRefused) {
    PageEvent asked{.node = 5, .type = "ask"};
    asked.selection = SelectionReport{"fr/queue/a.md", 3, 10, 14, "𝕏 \"é\"\n"};
    PageEvent dropped{.node = 5, .type = "askdrop"};
    dropped.selection = SelectionReport{"", 9, 0, 0, ""};
    for (const PageEvent& e : {asked, dropped})
        EXPECT_EQ(parse_page_event(page_event_to_json(e)), e) << page_event_to_json(e);

    const std::string head = R"({"node":5,"type":"ask",)";
    for (const char* bad :
         {R"("selection":[])", R"("selection":{"doc":"d","id":1,"from":0,"to":1})",
          R"("selection":{"doc":"d","id":-1,"from":0,"to":1,"text":""})",
          R"("selection":{"doc":"d","id":1,"from":4,"to":1,"text":""})",
          R"("selection":{"doc":1,"id":1,"from":0,"to":1,"text":""})"})
        EXPECT_FALSE(parse_page_event(head + bad + "}")) << bad;
}

// A windowed container's report: its view and the measured rows survive the trip; a report of
// another shape refuses the message.
TEST(PageEvent, ViewportReportsRoundTripAndMalformedOnesAreRefused) {
    PageEvent scrolled{.node = 4, .type = "viewport", .bubbles = false};
    scrolled.viewport = ViewportReport{1234.5, 600, {{"row-q:fr/a.md", 78.25}, {"label:q", 32}}};
    PageEvent bare{.node = 4, .type = "viewport"};
    // A report of zeros without any measured rows must still come back as a report.
    bare.viewport = ViewportReport{0, 0, {}};
    for (const PageEvent& e : {scrolled, bare})
        EXPECT_EQ(parse_page_event(page_event_to_json(e)), e) << page_event_to_json(e);

    const std::string head = R"({"node":4,"type":"viewport",)";
    // Top and height are both required and must be numbers. Sizes must be a list of pairs, each a
    // string key followed by a number.
    for (const char* bad :
         {R"("viewport":[])", R"("viewport":{"top":1})", R"("viewport":{"top":"1","height":2})",
          R"("viewport":{"top":1,"height":2,"sizes":{}})",
          R"("viewport":{"top":1,"height":2,"sizes":[["a"]]})",
          R"("viewport":{"top":1,"height":2,"sizes":[[3,4]]})"})
        EXPECT_FALSE(parse_page_event(head + bad + "}")) << bad;
}
