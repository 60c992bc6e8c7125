#pragma once

#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string_view>

namespace quill::screens {

// What the dialog says when the settings file could not be written; `config` holds the choice for
// this run all the same.
std::string settings_not_stored_text(std::string_view reason);

// The settings dialog: backdrop and box as two siblings. It edits a working copy of the provider
// and the key, taken from `config` when it opens, and writes both into `config` and the settings
// file on Save. Escape, the backdrop and ✕ close it. Focus goes into the box when it opens and
// back to the top bar's ⚙ when it closes. It says where the key is kept; with the keyring, Save
// stores it there as a task of `work`, which outlives the dialog.
ui::Node SettingsModal(ui::Scope& scope, ui::Signal<state::AppConfig> config,
                       ui::Signal<bool> show_settings, ui::TaskOwner work);

} // namespace quill::screens
