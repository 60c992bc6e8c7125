#pragma once

// The palette in effect: the desktop's, or the one the user chose (the theme button, the menu),
// which the settings keep for the next start.

#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <string_view>

namespace quill::screens {

// Asks the page which scheme the desktop prefers and writes the answer into `light_mode`. A
// failed or non-boolean answer leaves it as it is.
ui::Task<void> follow_colour_scheme(ui::Host& host, ui::Signal<bool> light_mode);

// Puts the page in `palette` at start: a chosen one at once, the desktop's through its answer.
void show_stored_palette(ui::Runtime& runtime, ui::TaskOwner work, ui::Signal<bool> light_mode,
                         state::Palette palette);

// The user's choice: shown at once and kept in the settings (a failed write keeps it for the run).
void choose_palette(ui::Runtime& runtime, ui::TaskOwner work, ui::Signal<state::AppConfig> config,
                    ui::Signal<bool> light_mode, state::Palette palette);

} // namespace quill::screens
