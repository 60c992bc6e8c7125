// A long post's preview renders off the main loop: the keystroke that changes it returns at once,
// the preview says it is behind, and the markup follows when it is ready. Short posts render in
// the keystroke, as they always have.

#include "screens/app.hpp"
#include "screens_test_support.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quill::screens::testing {
namespace {

const std::string FRONT = "---\ntitle: \"Un brouillon\"\ndate: 2024-03-01\nlang: fr\n---\n\n";

// About a megabyte of table rows of one-letter cells, the slowest kind of text to render per
// byte: its render takes far longer than the keystroke's own work.
std::string long_post(std::string_view last_line) {
    std::string row;
    for (int i = 0; i < 100; ++i)
        row += "|a";
    row += "|\n";
    std::string text = FRONT + "D\u00e9but.\n\n" + row;
    for (int i = 0; i < 100; ++i)
        text += "|-";
    text += "|\n";
    while (text.size() < 1024 * 1024)
        text += row;
    return text + "\n" + std::string(last_line) + "\n";
}

class LongPostPreviewTest : public ScreenTest {
  protected:
    LongPostPreviewTest() {
        store_settings(
            {{"project_path", project_dir().string()}, {"provider", "Claude"}, {"api_key", "sk"}});
    }

    void open_post() {
        runtime.mount(ui::component(App, requests));
        settle();
        click_text(".post-item-title", "Un brouillon");
    }

    void type(const std::string& text) {
        ASSERT_TRUE(host.type(".md-editor", text));
        settle();
    }
    bool behind() const { return !host.query_all(".preview-behind").empty(); }
    bool shows(std::string_view words) const {
        return text_of(".preview-content").find(words) != std::string::npos;
    }
    void wait_until_drawn(std::string_view words) {
        ASSERT_TRUE(ui::run_until([&] {
            while (g_main_context_pending(nullptr))
                g_main_context_iteration(nullptr, FALSE);
            return shows(words) && !behind();
        })) << "the long post's markup never arrived";
    }

    FolderRequest requests{std::nullopt};
};

TEST_F(LongPostPreviewTest, AKeystrokeInALongPostDoesNotWaitForItsRender) {
    open_post();
    type(long_post("Premier jet."));
    EXPECT_TRUE(behind()) << "the render ran in the keystroke";
    EXPECT_EQ(text_of(".preview-behind"), "Preview updating\u2026");
    EXPECT_FALSE(shows("Premier jet."));
    wait_until_drawn("Premier jet.");

    // The next keystroke keeps the markup drawn so far until the newer one is ready.
    type(long_post("Second jet."));
    EXPECT_TRUE(behind());
    EXPECT_TRUE(shows("Premier jet."));
    wait_until_drawn("Second jet.");
    EXPECT_FALSE(shows("Premier jet."));
}

TEST_F(LongPostPreviewTest, AShortPostRendersInTheKeystroke) {
    open_post();
    type(FRONT + "Court et *net*.\n");
    EXPECT_FALSE(behind());
    EXPECT_TRUE(shows("Court et net."));

    // Cut down from a long text once its markup is in: at once again.
    type(long_post("Long."));
    wait_until_drawn("Long.");
    type(FRONT + "Court de nouveau.\n");
    EXPECT_FALSE(behind());
    EXPECT_TRUE(shows("Court de nouveau."));
}

// A teaser card shows the first 64 KiB of its text, never cutting a character, and an ellipsis;
// its copy button still has the whole text.
TEST_F(LongPostPreviewTest, ATeaserCardShowsAtMost64KiB) {
    const std::string linkedin = std::string(65535, 'a') + std::string(100000, 'e') + "é";
    // "é" is two bytes: one starts at the byte 65,535, so the cut falls inside it.
    std::string twitter = std::string(65535, 'a');
    for (int i = 0; i < 1000; ++i)
        twitter += "é";
    write_file(project_dir() / "content/fr/queue/brouillon.social.json",
               nlohmann::json{{"linkedin", linkedin}, {"twitter", twitter}}.dump());
    open_post();
    const std::vector<std::string> cards = texts(".social-card-body");
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0], linkedin.substr(0, 65536) + "\u2026");
    EXPECT_EQ(cards[1], std::string(65535, 'a') + "\u2026");
    click("[aria-label='Copy the LinkedIn post']");
    ASSERT_FALSE(host.evaluations().empty());
    EXPECT_EQ(host.evaluations().back().arguments.at("text"), linkedin);
}

} // namespace
} // namespace quill::screens::testing
