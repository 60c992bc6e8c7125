// A post's HTML made fit for the preview's box.

#include "screens/markdown.hpp"
#include "screens/post_markup.hpp"

#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

TEST(PostMarkup, StylesThatReachTheBoxAreDropped) {
    const struct {
        const char* html;
        const char* confined;
    } cases[] = {
        // A post's own styles stay, and so does text that only mentions the host.
        {"<style>p{color:red}</style><p>:host</p>", "<style>p{color:red}</style><p>:host</p>"},
        {"<style>a:hover{color:red} p::first-line{x:y}</style>",
         "<style>a:hover{color:red} p::first-line{x:y}</style>"},
        {"<style>.x{ & .y{color:red} }</style>", "<style>.x{ & .y{color:red} }</style>"},
        {"&lt;style>:host{}&lt;/style>", "&lt;style>:host{}&lt;/style>"},
        // The cover, however it is spelled.
        {"<style>:host{position:fixed!important;inset:0!important;z-index:9}</style><p>a</p>",
         " <p>a</p>"},
        {"<p>a</p><STYLE type=\"text/css\">:HOST{inset:0}</Style ><p>b</p>", "<p>a</p> <p>b</p>"},
        {"<style>:host(.preview-content){inset:0}</style>", " "},
        {"<style>:host-context(body){inset:0}</style>", " "},
        {"<style>:is(:host){inset:0}</style>", " "},
        {"<style>@media screen{:host{inset:0}}</style>", " "},
        {"<style>:h\\6f st{inset:0}</style>", " "},
        {"<style>:\\68 OST{inset:0}</style>", " "},
        {"<style>:h\\ost{inset:0}</style>", " "},
        {"<style>:/**/host{inset:0}</style>", " "},
        {"<style>a{content:\"/*\"} :/**/host{inset:0} /* */</style>", " "},
        {"<style>::part(content){position:fixed}</style>", " "},
        {"<style>:host::part(content){position:fixed}</style>", " "},
        {"<style media=\"a>b\">::PART(content){position:fixed}</style>", " "},
        {"<style>:host{inset:0}", " "},
        // Inside SVG the text is markup: character references, comments and elements count.
        {"<svg><style>&#58;host{inset:0}</style></svg>", "<svg> </svg>"},
        {"<svg><style>:ho&#x73;t{inset:0}</style></svg>", "<svg> </svg>"},
        {"<svg><style>:ho<!---->st{inset:0}</style></svg>", "<svg> </svg>"},
        {"<svg><style><![CDATA[:host{inset:0}]]></style></svg>", "<svg> </svg>"},
        // One dropped style leaves the next alone.
        {"<style>:host{}</style><style>p{color:red}</style>", " <style>p{color:red}</style>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(confine_post_markup(c.html), c.confined) << c.html;
}

TEST(PostMarkup, LinkElementsAreRemoved) {
    const struct {
        const char* html;
        const char* confined;
    } cases[] = {
        {"<link rel=preconnect href=\"http://127.0.0.1:9/\"><p>a</p>", " <p>a</p>"},
        {"<LINK REL=\"dns-prefetch\" HREF=\"//127.0.0.1:9\">", " "},
        {"<link\nrel=preload as=image href=x.png/>", " "},
        {"<link/rel=prefetch href=x>", " "},
        {"<p>a<link rel=modulepreload href=m.js>b<link rel=prerender href=p></p>", "<p>a b </p>"},
        {"<link rel=stylesheet href=\"a>b\">", " b\">"},
        {"<link rel=preconnect href=x", " "},
        // Removing one cannot make another, nor a style.
        {"<li<link>nk rel=preconnect href=x>", "<li nk rel=preconnect href=x>"},
        {"<sty<link>le>:host{}</style>", "<sty le>:host{}</style>"},
        // Not link elements.
        {"<linkage>x</linkage> <a href=\"link\">link</a>",
         "<linkage>x</linkage> <a href=\"link\">link</a>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(confine_post_markup(c.html), c.confined) << c.html;
}

// The hints a post writes in Markdown reach the renderer as raw HTML and stop here.
TEST(PostMarkup, RenderedPostsKeepTheirTextWithoutHints) {
    const std::string html = confine_post_markup(
        render_markdown("# Title\n\n<link rel=\"preconnect\" href=\"https://tracker.example\">\n\n"
                        "Text with `<link rel=preload>` as code.\n",
                        {}));
    EXPECT_EQ(html.find("<link"), std::string::npos) << html;
    EXPECT_NE(html.find("<code>&lt;link rel=preload&gt;</code>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h1>Title</h1>"), std::string::npos) << html;
}

} // namespace
} // namespace quill::screens::testing
