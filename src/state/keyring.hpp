#pragma once

// The API key in the desktop keyring: one item of the app's own schema in the default collection
// of the Secret Service on the session bus. Every call blocks on D-Bus: the window makes them on a
// worker thread. A keyring counts only when its default collection exists and is unlocked, so
// nothing here ever has the desktop ask for a password; anywhere else the settings file keeps the
// key, as it always did.

#include "base/result.hpp"
#include "state/settings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::state {

// The item's attribute, naming what it holds.
inline constexpr std::string_view KEYRING_PURPOSE = "api-key";

// nullopt when the keyring holds no key.
[[nodiscard]] Result<std::optional<std::string>> read_keyring_key();
// Replaces the key the keyring held, if any.
[[nodiscard]] Result<void> write_keyring_key(std::string_view key);
// Succeeds when there was no key to delete.
[[nodiscard]] Result<void> delete_keyring_key();

struct SettledKey {
    AppConfig config;
    // The file still holds the key the keyring now has: saving `config` takes it out.
    bool moved_from_file = false;
};

// The settings just read from the file, with the keyring's part added: a key the file holds is
// moved into the keyring, else the keyring's key is taken. Unchanged where no keyring runs.
SettledKey settle_key(AppConfig loaded);

// Puts the key of `next` where it is kept from now on: the keyring when one runs (its key deleted
// there when `next` has none), else the file. The caller then saves `next` as returned.
AppConfig place_key(AppConfig next);

} // namespace quill::state
