// Posts listed without their text (too large, not a regular file, not UTF-8) in the whole layout:
// the row says why and has no Publish, the preview says why, the editor does not open them.

#include "screens/main_layout.hpp"
#include "screens_test_support.hpp"
#include "state/post_files.hpp"
#include "state/read_limits.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quill::screens::testing {
namespace {

using state::AppConfig;
using state::LlmProvider;

class UnreadablePostsTest : public ScreenTest {
  protected:
    void SetUp() override {
        const fs::path queue = project_dir() / "content/fr/queue";
        fs::create_symlink("/dev/zero", queue / "zero.md");
        ASSERT_EQ(::mkfifo((queue / "pipe.md").c_str(), 0600), 0);
        write_file(queue / "latin1.md", "---\ntitle: Caf\xe9\n---\n");
        write_file(queue / "huge.md", "");
        fs::resize_file(queue / "huge.md", 17 * state::MIB);
        posts.set(state::load_posts(project_dir().string()));
        runtime.mount(
            ui::component(MainLayout,
                          SharedState{config, posts, selected_post, edit_mode, show_settings,
                                      content_mode, selected_linkedin_post, light_mode, project},
                          model));
        settle();
    }

    ui::NodeId row(std::string_view title) {
        auto found = host.query_text(".post-item-title", title);
        EXPECT_EQ(found.size(), 1u) << title;
        return found.empty() ? 0 : *host.parent(found.front());
    }
    std::vector<std::string> buttons_of(ui::NodeId row_node) {
        std::vector<std::string> out;
        for (ui::NodeId b : host.query_all(".post-item-actions button"))
            if (host.parent(*host.parent(b)) == row_node)
                out.push_back(host.text(b));
        return out;
    }
    std::string reason_of(ui::NodeId row_node) {
        for (ui::NodeId r : host.query_all(".post-item-unreadable"))
            if (host.parent(r) == row_node)
                return host.text(r);
        return "";
    }

    ui::Signal<AppConfig> config{AppConfig{project_dir().string(), LlmProvider::Claude, "sk"}};
    ui::Signal<state::ProjectPosts> posts{state::ProjectPosts{}};
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::load(project_dir().string())};
    ui::Signal<std::optional<state::Post>> selected_post{std::nullopt};
    ui::Signal<bool> edit_mode{false};
    ui::Signal<bool> show_settings{false};
    ui::Signal<ContentMode> content_mode{ContentMode::Blog};
    ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post{std::nullopt};
    ui::Signal<bool> light_mode{false};
    EditorModel model = make_editor_model();
};

TEST_F(UnreadablePostsTest, RowsSayWhyAndOnlyReadablePostsCanBePublished) {
    struct Case {
        const char* title;
        const char* reason;
    };
    const Case cases[] = {
        {"huge.md", "too large to open"},
        {"latin1.md", "not valid UTF-8 text"},
        {"pipe.md", "not a regular file"},
        {"zero.md", "not a regular file"},
        {"Un brouillon", ""},
    };
    for (const Case& c : cases) {
        const ui::NodeId r = row(c.title);
        EXPECT_EQ(reason_of(r), c.reason) << c.title;
        const std::vector<std::string> readable{"Publish", "Schedule\u2026", "\u2715"};
        const std::vector<std::string> unreadable{"\u2715"};
        EXPECT_EQ(buttons_of(r), *c.reason ? unreadable : readable) << c.title;
    }
}

TEST_F(UnreadablePostsTest, SelectingOneShowsWhyInThePreviewAndTheEditorHoldsNoText) {
    const std::string before = read_file(project_dir() / "content/fr/queue/latin1.md");
    click_text(".post-item-title", "latin1.md");
    ASSERT_TRUE(selected_post.peek());
    EXPECT_EQ(text_of(".panel-right .post-unreadable"),
              "latin1.md cannot be opened: not valid UTF-8 text.");
    EXPECT_TRUE(host.query_all(".preview-content").empty());
    EXPECT_TRUE(edit_mode.peek());
    EXPECT_TRUE(host.query_all("quill-editor").empty()) << "the editor opened the post";
    EXPECT_EQ(text_of(".panel-center .post-unreadable"),
              "latin1.md cannot be opened: not valid UTF-8 text.");
    // No Save button, nor Ctrl+S: nothing can write over the file.
    EXPECT_TRUE(host.query_all(".panel-center .btn-primary").empty());
    EXPECT_EQ(read_file(project_dir() / "content/fr/queue/latin1.md"), before);

    // A readable post brings the editor back.
    click_text(".post-item-title", "zero.md");
    EXPECT_EQ(text_of(".panel-right .post-unreadable"),
              "zero.md cannot be opened: not a regular file.");
    click_text(".post-item-title", "Un brouillon");
    EXPECT_TRUE(host.query_all(".post-unreadable").empty());
    EXPECT_EQ(host.query_all("quill-editor").size(), 1u);
    EXPECT_EQ(host.query_all(".preview-content").size(), 1u);
}

} // namespace
} // namespace quill::screens::testing
