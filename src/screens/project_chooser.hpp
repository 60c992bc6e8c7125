#pragma once

// "Change folder": the recent projects to pick from and "Open other…" (the folder dialog);
// cancelling keeps the project that is open.

#include "screens/shared_state.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string>
#include <vector>

namespace quill::screens {

// Where the folder dialog starts: the parent of the last project (the open one, else the latest
// recent one) while it is a folder, else the home folder.
std::string folder_dialog_start(const state::AppConfig& config);

// The recent projects the chooser offers: those still folders, latest first.
std::vector<std::string> recent_folders(const state::AppConfig& config);

// The chooser over the main layout; `open` false closes it. `work` outlives it: the folder
// dialog it starts answers after it is gone.
ui::Node ProjectChooser(ui::Scope& s, SharedState shared, ui::Signal<bool> open,
                        ui::TaskOwner work);

} // namespace quill::screens
