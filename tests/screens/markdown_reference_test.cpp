// The preview's Markdown against the reference GFM renderer: cmark-gfm with the same extensions and
// options, over the CommonMark spec's examples. The reference allocates as cmark-gfm does by
// default, so a fault in the arena the preview renders with shows up as a difference.
#include "screens/markdown.hpp"
#include "state/file_io.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {
namespace {

std::string reference_html(std::string_view markdown,
                           quill::screens::MarkdownExtensions extensions = {}) {
    cmark_gfm_core_extensions_ensure_registered();
    const int options = CMARK_OPT_UNSAFE | (extensions.footnotes ? CMARK_OPT_FOOTNOTES : 0);
    cmark_parser* parser = cmark_parser_new(options);
    for (const char* name : {"table", "strikethrough"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    if (extensions.task_lists)
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("tasklist"));
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    std::string result = html;
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

struct Example {
    int number;
    std::string section;
    std::string markdown;
};

// A copy of the npm package commonmark-spec's examples; the file names its version.
std::vector<Example> spec_examples() {
    const auto path =
        std::filesystem::path(QUILL_FIXTURES) / "markdown" / "commonmark_spec_examples.json";
    const auto text = state::read_text_file(path);
    if (!text) {
        ADD_FAILURE() << text.error().message;
        return {};
    }
    const auto json = nlohmann::json::parse(*text);
    std::vector<Example> examples;
    for (const auto& e : json.at("examples"))
        examples.push_back({e.at("number").get<int>(), e.at("section").get<std::string>(),
                            e.at("markdown").get<std::string>()});
    return examples;
}

TEST(RenderMarkdownAgainstTheReference, EverySpecExampleRendersAsCmarkGfmDoes) {
    const std::vector<Example> examples = spec_examples();
    ASSERT_FALSE(examples.empty());
    for (const Example& example : examples)
        EXPECT_EQ(render_markdown(example.markdown, {}), reference_html(example.markdown))
            << "example " << example.number << " (" << example.section << "):\n"
            << example.markdown;
}

// With footnotes and task lists on, the same examples still render as cmark-gfm does, the notes
// of a long post included.
TEST(RenderMarkdownAgainstTheReference, EverySpecExampleRendersAsCmarkGfmDoesWithExtensions) {
    const std::vector<Example> examples = spec_examples();
    ASSERT_FALSE(examples.empty());
    constexpr MarkdownExtensions all{.footnotes = true, .task_lists = true};
    std::string post;
    for (const Example& example : examples) {
        EXPECT_EQ(render_markdown(example.markdown, all), reference_html(example.markdown, all))
            << "example " << example.number << " (" << example.section << "):\n"
            << example.markdown;
        post += example.markdown + "\n\n";
    }
    for (int i = 0; i < 2000; ++i)
        post +=
            "- [x] item[^n" + std::to_string(i) + "]\n\n[^n" + std::to_string(i) + "]: note\n\n";
    EXPECT_EQ(render_markdown(post, all), reference_html(post, all));
}

// The examples one after another, many times over: a post long enough to fill several of the
// arena's blocks and to grow buffers across them, rendered again after a short one reused them.
TEST(RenderMarkdownAgainstTheReference, ALongPostRendersAsCmarkGfmDoesAgainAndAgain) {
    const std::vector<Example> examples = spec_examples();
    ASSERT_FALSE(examples.empty());
    std::string post;
    for (const Example& example : examples)
        post += example.markdown + "\n\n";
    while (post.size() < 512 * 1024)
        post += post;
    const std::string expected = reference_html(post);
    EXPECT_EQ(render_markdown(post, {}), expected);
    EXPECT_EQ(render_markdown("*x*", {}), "<p><em>x</em></p>\n");
    EXPECT_EQ(render_markdown(post, {}), expected);
}

} // namespace
} // namespace quill::screens
