// Where the preview's links and images lead.

#include "screens/preview_links.hpp"
#include "screens_test_support.hpp"

#include <gtest/gtest.h>

namespace quill::screens::testing {
namespace {

// A relative link replaces the last segment of the page's address: "autre-article" lands beside
// le-phare under /fr/blog/, and "../../images/a.png" climbs from there to the root. An empty link
// or a bare fragment has no address.
TEST(PreviewLinks, LinksAreReadAgainstThePostsPublicAddress) {
    const std::string page = "https://blog.example/fr/blog/le-phare";
    const struct {
        const char* href;
        std::optional<std::string> address;
    } cases[] = {
        {"https://other.example/a?b=c#d", "https://other.example/a?b=c#d"},
        {"mailto:crew@blog.example", "mailto:crew@blog.example"},
        {"/en/blog/first-light", "https://blog.example/en/blog/first-light"},
        {"autre-article", "https://blog.example/fr/blog/autre-article"},
        {"../../images/a.png", "https://blog.example/images/a.png"},
        {"#section", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(link_address(c.href, page), c.address) << c.href;
    // Without a site address only absolute links lead anywhere.
    EXPECT_EQ(link_address("autre-article", ""), std::nullopt);
    EXPECT_EQ(link_address("https://x.example/", ""), "https://x.example/");
}

TEST(PreviewLinks, PublicAddressOfAPost) {
    state::ProjectConfig project;
    // The trailing slash must not be doubled in the result, and the .md ending has to go.
    project.site_url = "https://blog.example/";
    EXPECT_EQ(public_address(project, "fr", "le-phare.md"),
              "https://blog.example/fr/blog/le-phare");
}

class PreviewImagesTest : public ScreenTest {};

// The app's answer to the page's image requests: only files of the project that are images.
TEST_F(PreviewImagesTest, OnlyImagesOfTheProjectAreServed) {
    // The length is given because the text holds zero bytes, and building the string from the
    // pointer alone would stop at the first.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 25);
    fs::create_directories(project_dir() / "static/images");
    write_file(project_dir() / "static/images/a.png", png);
    write_file(project_dir() / "content/fr/queue/b.png", png);
    // Named like an image but holding plain text: the ending of a name is not enough to have a
    // file served.
    write_file(project_dir() / "content/fr/queue/notes.png", "just text");
    ui::Signal<state::AppConfig> config{
        state::AppConfig{project_dir().string(), state::LlmProvider::Claude, "sk"}};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::load(project_dir().string())};
    const ui::FileSource source = preview_images(config, project);
    // The document's path is relative to the content directory, and a plain src is looked up
    // beside it: "b.png" from fr/queue/brouillon.md is content/fr/queue/b.png. A leading slash
    // leads to static/ instead.
    const struct {
        const char* doc;
        const char* src;
        bool served;
    } cases[] = {
        {"fr/queue/brouillon.md", "/images/a.png", true},
        {"fr/queue/brouillon.md", "b.png", true},
        {"fr/queue/", "./b.png", true},
        {"fr/queue/brouillon.md", "notes.png", false},
        {"fr/queue/brouillon.md", "../../../../../etc/passwd", false},
        {"fr/queue/brouillon.md", "https://elsewhere.example/a.png", false},
        {"fr/nowhere/brouillon.md", "b.png", false},
        {"", "b.png", false},
    };
    for (const auto& c : cases) {
        const auto file = source(c.doc, c.src);
        EXPECT_EQ(file.has_value(), c.served) << c.doc << " " << c.src;
        // A file served against expectation has already failed the check above, so the type and
        // bytes are compared only where one was due.
        if (file && c.served) {
            EXPECT_EQ(file->mime, "image/png");
            EXPECT_EQ(file->bytes, png);
        }
    }
}

} // namespace
} // namespace quill::screens::testing
