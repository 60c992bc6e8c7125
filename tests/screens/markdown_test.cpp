#include "base/text.hpp"
#include "screens/markdown.hpp"
#include "state/project_config.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {
namespace {

// The views point at string literals, which live as long as the program, so copies of a row stay
// valid in the test registry. A view made from a literal ends at its first zero byte.
struct SourceCase {
    const char* name;
    std::string_view content;
    std::string_view source;
};

const SourceCase SOURCE_CASES[] = {
    {"empty", "", ""},
    {"shorter than the fence", "--", "--"},
    {"no front matter", "# Hi\n---\nx", "# Hi\n---\nx"},
    {"front matter then blank lines", "---\ntitle: x\n---\n\n\n# Body\n", "# Body\n"},
    {"missing closing fence keeps everything", "---\ntitle: x\n\nBody", "---\ntitle: x\n\nBody"},
    {"four hyphens open but never close", "----\nBody", "----\nBody"},
    {"empty front matter", "---\n---\nBody", "Body"},
    {"closing fence with a tail starts the body", "---\na: 1\n---tail\nBody", "tail\nBody"},
    // Only line feeds are dropped: the body of a CRLF file begins with its carriage return.
    {"windows line ends", "---\r\ntitle: x\r\n---\r\n\r\nBody", "\r\n\r\nBody"},
    {"a blank line with spaces stops the cut", "---\na: 1\n---\n\n  \nBody", "  \nBody"},
    {"the first closing fence wins", "---\na: 1\n---\nB\n---\nC", "B\n---\nC"},
    {"nothing after the front matter", "---\na: 1\n---\n\n", ""},
    {"TOML front matter", "+++\ntitle = \"x\"\n+++\n\n# Body\n", "# Body\n"},
    {"TOML front matter never closed", "+++\ntitle = \"x\"\n# Body\n",
     "+++\ntitle = \"x\"\n# Body\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SourceCase. Without it a failure would show the raw bytes of the struct instead of the name of
// the case.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkdownSource : public testing::TestWithParam<SourceCase> {};

TEST_P(MarkdownSource, CutsTheFrontMatter) {
    EXPECT_EQ(markdown_source(GetParam().content), GetParam().source);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkdownSource, testing::ValuesIn(SOURCE_CASES),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in the name
                             // of a case, and refuses duplicates. "no front matter" becomes
                             // "no_front_matter", so two names that differ only in spaces or
                             // punctuation would collide.
                             std::string name = info.param.name;
                             // The loop goes by reference to edit the name in place. The cast
                             // matters because std::isalnum is undefined for a negative char,
                             // which a byte outside ASCII can be.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

struct RenderCase {
    const char* name;
    std::string_view markdown;
    std::string_view html;
};

// The HTML is compared byte for byte, final line feed included. A hex escape in a literal swallows
// every hex digit after it, so in a new row a letter from a to f or a digit straight after one
// needs the literal split in two.
const RenderCase RENDER_CASES[] = {
    // The two extensions that are on.
    {"PipeTable", "| a | b |\n|---|:-:|\n| 1 | 2 |\n",
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n</tr>\n</thead>\n"
     "<tbody>\n<tr>\n<td>1</td>\n<td align=\"center\">2</td>\n</tr>\n</tbody>\n</table>\n"},
    {"Strikethrough", "a ~~gone~~ b", "<p>a <del>gone</del> b</p>\n"},
    // Extensions that stay off: each renders as plain CommonMark.
    {"FootnoteReference", "Text[^1] here", "<p>Text[^1] here</p>\n"},
    {"TaskList", "- [ ] todo\n- [x] done\n", "<ul>\n<li>[ ] todo</li>\n<li>[x] done</li>\n</ul>\n"},
    {"AlertBlockquote", "> [!NOTE]\n> Careful\n",
     "<blockquote>\n<p>[!NOTE]\nCareful</p>\n</blockquote>\n"},
    {"BareUrlsAreNotLinks", "see www.example.com, https://example.com and a@b.org",
     "<p>see www.example.com, https://example.com and a@b.org</p>\n"},
    {"UnderscoreIsEmphasis", "_u_", "<p><em>u</em></p>\n"},
    {"DollarsAreNotMath", "$x$ and $$y$$", "<p>$x$ and $$y$$</p>\n"},
    {"WikiLink", "[[Page]]", "<p>[[Page]]</p>\n"},
    {"NoSmartPunctuation", "\"a\" -- b...", "<p>&quot;a&quot; -- b...</p>\n"},
    {"HeadingAttributes", "# Title {#id}", "<h1>Title {#id}</h1>\n"},
    // CommonMark itself.
    {"AngleAutolink", "<https://example.com>",
     "<p><a href=\"https://example.com\">https://example.com</a></p>\n"},
    {"EntitiesDecoded", "&copy; &amp;", "<p>\xC2\xA9 &amp;</p>\n"},
    // A reference to a surrogate is no character: U+FFFD in text and attributes alike, while
    // the code points next to the surrogates stay.
    {"SurrogateReferencesBecomeReplacementCharacters",
     "&#xD7FF;&#xD800;&#56319;&#xE000; [x](/u \"&#xDC00;\") ![&#xDFFF;](i)",
     "<p>\xED\x9F\xBF\xEF\xBF\xBD\xEF\xBF\xBD\xEE\x80\x80 <a href=\"/u\" "
     "title=\"\xEF\xBF\xBD\">x</a> <img src=\"i\" alt=\"\xEF\xBF\xBD\" /></p>\n"},
    // cmark-gfm alone writes these two as the bytes 0xFE and 0xFF, which are not UTF-8.
    {"NoncharacterReferencesStayUtf8", "&#xFFFE;&#65535; [x](/u \"&#xFFFF;\")",
     "<p>\xEF\xBF\xBE\xEF\xBF\xBF <a href=\"/u\" title=\"\xEF\xBF\xBF\">x</a></p>\n"},
    {"HardBreak", "a  \nb", "<p>a<br />\nb</p>\n"},
    {"RawHtmlPassesThrough", "<b>x</b>\n\n<div>y</div>\n", "<p><b>x</b></p>\n<div>y</div>\n"},
    // Shapes from real posts. A delimiter inside a link destination closes no emphasis: an
    // unclosed <em> would leave the rest of the preview italic.
    {"EmphasisDoesNotCloseInsideALinkDestination", "a \"_blank [J](https://e.org/j_) end.\n\nNext.",
     "<p>a &quot;_blank <a href=\"https://e.org/j_\">J</a> end.</p>\n<p>Next.</p>\n"},
    {"KramdownTargetAfterALink",
     "[Le site](https://e.org/){:target=\"_blank\"} puis [J](https://e.org/j_) fin.",
     "<p><a href=\"https://e.org/\">Le site</a>{:target=&quot;_blank&quot;} puis "
     "<a href=\"https://e.org/j_\">J</a> fin.</p>\n"},
    {"EmphasisAroundALinkWithTheDelimiterInItsDestination", "*a [b](/c*) d*",
     "<p><em>a <a href=\"/c*\">b</a> d</em></p>\n"},
    {"BareLongUrlWithUnderscores", "https://example.com/a_very/long_path/and-more?q=1&r=2#frag_x",
     "<p>https://example.com/a_very/long_path/and-more?q=1&amp;r=2#frag_x</p>\n"},
    {"TableRightAfterAParagraphLine", "Intro\n| a | b |\n|---|--:|\n| `x\\|y` | ~z~ |\n| one |\n",
     "<p>Intro</p>\n<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"right\">b</th>\n</tr>\n"
     "</thead>\n<tbody>\n<tr>\n<td><code>x|y</code></td>\n<td align=\"right\"><del>z</del></td>\n"
     "</tr>\n<tr>\n<td>one</td>\n<td align=\"right\"></td>\n</tr>\n</tbody>\n</table>\n"},
    {"StrikethroughTakesOneOrTwoTildes", "~one~ and ~~two~~, not ~~~three~~~ nor ~~ four~~",
     "<p><del>one</del> and <del>two</del>, not ~~~three~~~ nor ~~ four~~</p>\n"},
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderMarkdown : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderMarkdown, RendersCommonMarkWithTablesAndStrikethrough) {
    EXPECT_EQ(render_markdown(GetParam().markdown, {}), GetParam().html);
}

// These names go to GoogleTest unchanged, unlike those of the first table, so a new row needs a
// unique name without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RenderMarkdown, testing::ValuesIn(RENDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtensionCase {
    const char* name;
    MarkdownExtensions extensions;
    std::string_view markdown;
    std::string_view html;
};

constexpr MarkdownExtensions FOOTNOTES{.footnotes = true};
constexpr MarkdownExtensions TASK_LISTS{.task_lists = true};
constexpr MarkdownExtensions BOTH{.footnotes = true, .task_lists = true};

constexpr std::string_view NOTED = "Text[^1] and[^n] again[^1].\n\n[^1]: One.\n[^n]: Two\n";
constexpr std::string_view TASKS = "- [ ] todo\n- [x] done\n  - [X] nested\n";

const ExtensionCase EXTENSION_CASES[] = {
    // Off, a definition is CommonMark's link reference definition: the reference links to it.
    {"FootnotesOff",
     {},
     NOTED,
     "<p>Text<a href=\"One.\">^1</a> and<a href=\"Two\">^n</a> again<a "
     "href=\"One.\">^1</a>.</p>\n"},
    // Notes are numbered in order of first reference; the second reference has its own anchor and
    // back-link.
    {"FootnotesOn", FOOTNOTES, NOTED,
     "<p>Text<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a>"
     "</sup> and<sup class=\"footnote-ref\"><a href=\"#fn-n\" id=\"fnref-n\" data-footnote-ref>2"
     "</a></sup> again<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1-2\" "
     "data-footnote-ref>1</a></sup>.</p>\n"
     "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n"
     "<p>One. <a href=\"#fnref-1\" class=\"footnote-backref\" data-footnote-backref "
     "aria-label=\"Back to content\">\u21A9</a> <a href=\"#fnref-1-2\" class=\"footnote-backref\" "
     "data-footnote-backref aria-label=\"Back to content\">\u21A9<sup "
     "class=\"footnote-ref\">2</sup>"
     "</a></p>\n</li>\n<li id=\"fn-n\">\n<p>Two <a href=\"#fnref-n\" class=\"footnote-backref\" "
     "data-footnote-backref aria-label=\"Back to "
     "content\">\u21A9</a></p>\n</li>\n</ol>\n</section>\n"},
    {"FootnoteWithoutDefinitionStaysText", FOOTNOTES, "Text[^1] here", "<p>Text[^1] here</p>\n"},
    {"TaskListsLeaveFootnotesOff", TASK_LISTS, "Text[^1] here", "<p>Text[^1] here</p>\n"},
    {"TaskListsOff",
     {},
     TASKS,
     "<ul>\n<li>[ ] todo</li>\n<li>[x] done\n<ul>\n<li>[X] nested</li>\n</ul>\n</li>\n</ul>\n"},
    {"FootnotesLeaveTaskListsOff", FOOTNOTES, TASKS,
     "<ul>\n<li>[ ] todo</li>\n<li>[x] done\n<ul>\n<li>[X] nested</li>\n</ul>\n</li>\n</ul>\n"},
    {"TaskListsOn", TASK_LISTS, TASKS,
     "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> todo</li>\n"
     "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done\n<ul>\n"
     "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> nested</li>\n</ul>\n</li>\n"
     "</ul>\n"},
    // Only "[ ]", "[x]" or "[X]" and a space at an item's start make a box.
    {"NotATask", TASK_LISTS, "- [-] maybe\n- [ ]\n- a [ ] b\n",
     "<ul>\n<li>[-] maybe</li>\n<li>[ ]</li>\n<li>a [ ] b</li>\n</ul>\n"},
    {"BothInOneItem", BOTH, "1. [x] seen[^a]\n\n[^a]: Yes.\n",
     "<ol>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> seen<sup "
     "class=\"footnote-ref\"><a href=\"#fn-a\" id=\"fnref-a\" data-footnote-ref>1</a></sup></li>\n"
     "</ol>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-a\">\n<p>Yes. "
     "<a href=\"#fnref-a\" class=\"footnote-backref\" data-footnote-backref "
     "aria-label=\"Back to content\">\u21A9</a></p>\n</li>\n</ol>\n</section>\n"},
};

void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderMarkdownExtensions : public testing::TestWithParam<ExtensionCase> {};

TEST_P(RenderMarkdownExtensions, RendersOnlyTheExtensionsAskedFor) {
    EXPECT_EQ(render_markdown(GetParam().markdown, GetParam().extensions), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderMarkdownExtensions, testing::ValuesIn(EXTENSION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A render with extensions leaves nothing behind for the next one without them.
TEST(RenderMarkdownExtensionsInTurn, EachRenderHasOnlyItsOwn) {
    const std::string plain = render_markdown(NOTED, {});
    EXPECT_NE(render_markdown(NOTED, BOTH), plain);
    EXPECT_EQ(render_markdown(NOTED, {}), plain);
}

TEST(MarkdownExtensionsOfAProject, ComeFromTheBlogsRules) {
    state::ProjectConfig project = state::ProjectConfig::defaults();
    EXPECT_EQ(markdown_extensions(project), MarkdownExtensions{}) << "the app's own layout";
    using state::Generator;
    for (const auto& [generator, expected] :
         std::initializer_list<std::pair<Generator, MarkdownExtensions>>{
             {Generator::Hugo, BOTH},
             {Generator::Jekyll, BOTH},
             {Generator::Hexo, BOTH},
             {Generator::Zola, BOTH},
             {Generator::Astro, BOTH},
             {Generator::Eleventy, {}}}) {
        project.site = state::SiteRules{.generator = generator};
        EXPECT_EQ(markdown_extensions(project), expected) << state::generator_name(generator);
    }
}

// A removed closing line makes the front matter part of what is rendered.
TEST(RenderMarkdownOfAPost, FrontMatterIsRenderedOnlyWhenItIsNotClosed) {
    const std::string closed = "---\ntitle: \"T\"\n---\n\n# Body\n";
    EXPECT_EQ(render_markdown(markdown_source(closed), {}), "<h1>Body</h1>\n");
    const std::string open = "---\ntitle: \"T\"\n\n# Body\n";
    EXPECT_EQ(render_markdown(markdown_source(open), {}),
              "<hr />\n<p>title: &quot;T&quot;</p>\n<h1>Body</h1>\n");
}

// cmark-gfm writes a footnote label's bytes into its anchors as they are, cutting a character in
// two where the label holds a NUL it has replaced: the preview's HTML stays valid UTF-8.
TEST(RenderMarkdownExtensions, AFootnoteLabelCutByANulStaysValidText) {
    const std::string label("[^2\0\0\0\r\x02\"t0]: ", 14);
    for (const std::string& source :
         {label, "x[^a\0b]\n\n" + label, std::string("[^\0]: y\n", 8)}) {
        const std::string html = render_markdown(source, BOTH);
        EXPECT_TRUE(valid_utf8(html)) << testing::PrintToString(html);
    }
}

// "| h1 | h2 | ... |": a table row of `cells` cells named `name` and their number.
std::string row(int cells, std::string_view name) {
    std::string line;
    for (int i = 1; i <= cells; ++i)
        line += "| " + std::string(name) + std::to_string(i) + " ";
    return line + "|\n";
}

std::string delimiter(int cells) {
    std::string line;
    for (int i = 0; i < cells; ++i)
        line += "|---";
    return line + "|\n";
}

// The HTML of a table with one body row, from each row's cell texts.
std::string table_html(const std::vector<std::string>& head, const std::vector<std::string>& body) {
    std::string html = "<table>\n<thead>\n<tr>\n";
    for (const std::string& cell : head)
        html += "<th>" + cell + "</th>\n";
    html += "</tr>\n</thead>\n<tbody>\n<tr>\n";
    for (const std::string& cell : body)
        html += "<td>" + cell + "</td>\n";
    return html + "</tr>\n</tbody>\n</table>\n";
}

std::vector<std::string> cells(int count, std::string_view name) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
        texts.push_back(std::string(name) + std::to_string(i));
    return texts;
}

// One hundred cells is the widest row drawn in full; after them the rest of a row is the text of
// its last cell, so a table costs time in proportion to its size.
TEST(RenderMarkdownOfAWideTable, RowsAreCutToAHundredCells) {
    EXPECT_EQ(render_markdown(row(100, "h") + delimiter(100) + row(100, "c"), {}),
              table_html(cells(100, "h"), cells(100, "c")))
        << "a hundred cells are all drawn";

    std::vector<std::string> head = cells(99, "h");
    std::vector<std::string> body = cells(99, "c");
    head.emplace_back("h100 | h101 | h102");
    body.emplace_back("c100 | c101 | c102");
    EXPECT_EQ(render_markdown(row(102, "h") + delimiter(102) + row(102, "c"), {}),
              table_html(head, body));

    // A body row wider than its header loses the cells after the header's, as it always did.
    EXPECT_EQ(render_markdown(row(3, "h") + delimiter(3) + row(5000, "c"), {}),
              render_markdown(row(3, "h") + delimiter(3) + row(3, "c"), {}));

    // In a quote the markers come before the row.
    const std::string quoted = render_markdown("> " + row(102, "h") + "> " + delimiter(102), {});
    EXPECT_TRUE(quoted.starts_with("<blockquote>\n<table>")) << quoted;
    EXPECT_NE(quoted.find("<th>h100 | h101 | h102</th>\n</tr>"), std::string::npos) << quoted;
}

// Pipes in code and HTML blocks are text: however many a line has, it is shown as written.
TEST(RenderMarkdownOfAWideTable, CodeAndHtmlBlocksKeepTheirPipes) {
    const std::string line = row(300, "c");
    EXPECT_EQ(render_markdown("```\n" + line + "```\n\n" + row(300, "p"), {})
                  .substr(0, 11 + line.size() + 14),
              "<pre><code>" + line + "</code></pre>\n");
    EXPECT_EQ(render_markdown("    " + line, {}), "<pre><code>" + line + "</code></pre>\n");
    EXPECT_EQ(render_markdown("<div>\n" + line + "</div>\n", {}), "<div>\n" + line + "</div>\n");
}

} // namespace
} // namespace quill::screens
