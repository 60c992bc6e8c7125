#pragma once

// Where the API key is kept: the desktop keyring when one runs, else the settings file. The
// keyring's D-Bus calls run on a worker thread, so the window never waits for them.

#include "base/result.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

namespace quill::screens {

// What the settings dialog says of where the key is kept.
std::string_view key_place_text(state::KeyPlace place);

// Once at start: a key the settings file holds moves into the keyring, and leaves the file;
// without one there, the keyring's key is taken. A Save meanwhile wins.
ui::Task<void> settle_api_key(ui::Signal<state::AppConfig> config);

// Stores `next` (already in `config` for this run) with its key in the keyring, or in the file if
// the keyring fails it now; the settings file's error, if any, is the result.
ui::Task<Result<void>> store_with_keyring(ui::Signal<state::AppConfig> config,
                                          state::AppConfig next);

} // namespace quill::screens
