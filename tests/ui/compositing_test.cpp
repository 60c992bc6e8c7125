// When the web view paints without compositing: only where GL would be Mesa's software
// rasteriser, and never against the user's own WebKit setting.

#include "ui/compositing.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quill::ui {
namespace {

TEST(CompositingTest, OffOnlyWhereGlWouldRunInSoftware) {
    struct Case {
        bool render_node;
        std::optional<std::string_view> always_software;
        bool user_choice;
        bool off;
    };
    const Case cases[] = {
        {true, std::nullopt, false, false},
        {false, std::nullopt, false, true},
        // Mesa's words for true and false; anything else is its default (false).
        {true, "1", false, true},
        {true, "true", false, true},
        {true, "y", false, true},
        {true, "0", false, false},
        {true, "false", false, false},
        {true, "", false, false},
        {false, "0", false, true},
        // WebKit reads its own variables; the app adds nothing to them.
        {false, std::nullopt, true, false},
        {true, "1", true, false},
    };
    for (const Case& c : cases) {
        const GraphicsEnvironment environment{c.render_node, c.always_software, c.user_choice};
        EXPECT_EQ(paint_without_compositing(environment), c.off)
            << c.render_node << " " << c.always_software.value_or("(unset)") << " "
            << c.user_choice;
    }
}

TEST(CompositingTest, ARenderNodeIsWhatCounts) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("quill-dri-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "by-path");
    EXPECT_FALSE(has_render_node(dir / "missing"));
    EXPECT_FALSE(has_render_node(dir));
    // simpledrm and other display-only devices have a card node and no render node.
    std::ofstream(dir / "card0").put('x');
    EXPECT_FALSE(has_render_node(dir));
    std::ofstream(dir / "renderD128").put('x');
    EXPECT_TRUE(has_render_node(dir));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quill::ui
