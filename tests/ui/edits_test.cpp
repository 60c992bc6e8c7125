#include "ui/edits.hpp"
#include "ui/host.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    for (const PageEvent& e : {PageEvent{7, "click", std::nullopt}, PageEvent{8, "input", "é\n"},
                               PageEvent{9, "change", ""}})
        EXPECT_EQ(parse_page_event(page_event_to_json(e)), e);
    EXPECT_EQ(parse_page_event(R"({"node":3,"type":"click","value":null})"),
              (PageEvent{3, "click", std::nullopt}));

    for (const char* bad :
         {"", "{", "[]", "3", R"({"type":"click"})", R"({"node":"3","type":"click"})",
          R"({"node":-3,"type":"click"})", R"({"node":1.5,"type":"click"})",
          R"({"node":4294967296,"type":"click"})", R"({"node":3})", R"({"node":3,"type":""})",
          R"({"node":3,"type":7})", R"({"node":3,"type":"input","value":{}})"})
        EXPECT_FALSE(parse_page_event(bad)) << bad;
}

TEST(PageEvent, KeyFilterEntriesMatchKeyAndModifiers) {
    struct Case {
        const char* entry;
        const char* key;
        bool ctrl, shift, alt, meta;
        bool matches;
    };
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
    EXPECT_FALSE(key_matches("Escape", PageEvent{.node = 1, .type = "click"}));
}

TEST(Edits, HtmlSpliceCountsUtf16AndRebuildsTheMarkup) {
    struct Case {
        std::string old_html;
        std::string next_html;
    };
    const std::string long_tail(3000, 'x');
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
        const std::size_t to = from + utf16_to_byte_offset(rebuilt.substr(from), splice.remove);
        rebuilt.replace(from, to - from, splice.insert);
        EXPECT_EQ(rebuilt, c.next_html) << c.old_html;
        EXPECT_LE(splice.insert.size(), 16u) << "the splice carries more than what changed";
    }
    // The page counts "𝕏" as two code units.
    EXPECT_EQ(html_splice(1, "𝕏a", "𝕏b").at, 2u);
}
