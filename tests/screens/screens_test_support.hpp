#pragma once

// A headless host with a mounted runtime, private settings and state directories
// (XDG_CONFIG_HOME, XDG_STATE_HOME) and a scratch copy of the fixture project, for the screen
// tests.

#include "state/env_guard.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "state/user_dirs_guard.hpp"
#include "support/temp_dir.hpp"
#include "ui/testing/headless_host.hpp"
#include "ui/ui.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quill::screens::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A generator's blog whose main language is `main` and whose posts are in `langs`, as its project
// file would hold it.
inline state::ProjectConfig generator_blog(std::string main,
                                           const std::vector<std::string>& langs) {
    state::ProjectConfig project = state::ProjectConfig::defaults();
    state::SiteRules rules;
    rules.language = std::move(main);
    project.site = rules;
    state::ContentPaths paths;
    for (const std::string& lang : langs)
        paths.langs[lang] = state::LangPaths{"content/posts", "content/posts"};
    project.content_paths = paths;
    return project;
}

class ScreenTest : public ::testing::Test {
  protected:
    ScreenTest() {
        fs::copy(fs::path(QUILL_FIXTURES) / "screens" / "project", project_dir(),
                 fs::copy_options::recursive);
    }

    fs::path project_dir() const { return root_ / "project"; }
    fs::path scratch(std::string_view name) const { return root_ / name; }
    fs::path state_home() const { return root_ / "state-home"; }
    fs::path config_file() const { return state::AppConfig::config_path(); }

    // Writes the settings file as another run of the program would have left it.
    void store_settings(const nlohmann::json& doc) const { write_file(config_file(), doc.dump(2)); }
    nlohmann::json stored_settings() const {
        return nlohmann::json::parse(read_file(config_file()));
    }

    // Runs everything the main loop has ready (resumed tasks, then the flushes they cause).
    void settle() {
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
        ASSERT_FALSE(runtime.flush_pending());
    }
    // A user's click, then whatever it set off that is ready.
    void click(std::string_view selector) {
        ASSERT_TRUE(host.click(selector)) << selector;
        settle();
    }
    // The click on the one element of `selector` whose text is `label`.
    void click_text(std::string_view selector, std::string_view label) {
        auto found = host.query_text(selector, label);
        ASSERT_EQ(found.size(), 1u) << label;
        ASSERT_TRUE(host.click(found.front())) << label;
        settle();
    }
    void wait_for(std::string_view selector) {
        ASSERT_TRUE(ui::run_until([&] { return host.query(selector).has_value(); })) << selector;
        settle();
    }

    std::vector<std::string> texts(std::string_view selector) const {
        std::vector<std::string> out;
        for (ui::NodeId id : host.query_all(selector))
            out.push_back(host.text(id));
        return out;
    }
    std::string text_of(std::string_view selector) const {
        auto all = host.query_all(selector);
        EXPECT_EQ(all.size(), 1u) << selector;
        return all.empty() ? std::string() : host.text(all.front());
    }
    std::string attribute_of(std::string_view selector, std::string_view name) const {
        auto id = host.query(selector);
        EXPECT_TRUE(id) << selector;
        return id ? host.attribute(*id, name).value_or("<none>") : std::string();
    }
    std::vector<std::string> classes_of(std::string_view selector) const {
        std::vector<std::string> out;
        for (ui::NodeId id : host.query_all(selector))
            out.push_back(host.attribute(id, "class").value_or(""));
        return out;
    }
    std::vector<std::string> evaluated() const {
        std::vector<std::string> out;
        for (const auto& e : host.evaluations())
            out.push_back(e.function_body);
        return out;
    }

  private:
    // Declared before the runtime, so they outlive it: the screens' draft mirror writes when it
    // goes away, and that must land here, not in the user's state directory.
    quill::test::TempDir root_;
    test::UserDirGuard config_home_{"XDG_CONFIG_HOME", root_ / "config-home"};
    test::UserDirGuard state_home_{"XDG_STATE_HOME", state_home()};

  protected:
    ui::HeadlessHost host;
    ui::Runtime runtime{host};
};

} // namespace quill::screens::testing
