#pragma once

#include "screens/content_mode.hpp"
#include "state/open_project.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quill::screens {

// What the app last did with git, for the lists' header.
struct GitNews {
    std::uint64_t version = 0;
    std::string error{};
    // A Publish was committed in a project that has not said whether to push after publishing:
    // the list asks.
    bool ask_push = false;
    bool operator==(const GitNews&) const = default;
};

// The UI state that App owns and the main layout's parts share, handed down as one record. Its
// fields are signal handles, which compare by identity: as a component's property, the same record
// compares equal whatever the signals hold.
struct SharedState {
    ui::Signal<state::AppConfig> config;
    ui::Signal<state::ProjectPosts> posts;
    ui::Signal<std::optional<state::Post>> selected_post;
    ui::Signal<bool> edit_mode;
    ui::Signal<bool> show_settings;
    ui::Signal<ContentMode> content_mode;
    ui::Signal<std::optional<state::LinkedInPost>> selected_linkedin_post;
    ui::Signal<bool> light_mode;
    // The open project's file, read once when the project opens (and on a reload): renders read
    // it here, never from the disk.
    ui::Signal<state::ProjectConfig> project{state::ProjectConfig::defaults()};
    // What the last open or reload found out about the project file, for the notices under the
    // top bar; a notice dismissed is cleared here.
    ui::Signal<state::ProjectFileReport> project_report{state::ProjectFileReport{}};
    // Bumped after the app committed, pushed or synced, so that the header reads git again; with
    // what git said when it refused.
    ui::Signal<GitNews> git{GitNews{}};
    bool operator==(const SharedState&) const = default;
};

} // namespace quill::screens
