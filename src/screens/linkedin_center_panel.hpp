#pragma once

#include "screens/generation_run.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

namespace quill::screens {

// The LinkedIn centre column: the form that writes a company-page post from a topic and an angle
// and queues it, with its status line, in one of the project's languages; a folder whose layout
// was not recognised cannot generate.
ui::Node LinkedInCenterPanel(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                             ui::Signal<state::ProjectPosts> posts, GenerationSignals gen,
                             ui::Signal<state::ProjectConfig> project);

} // namespace quill::screens
