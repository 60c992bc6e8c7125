#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill::state {

// The user's home as GLib knows it ($HOME, else the password database's); none when neither
// names one. GLib reads these once per process.
std::optional<std::filesystem::path> home_dir();
// The folders settings and state belong in: XDG_CONFIG_HOME / XDG_STATE_HOME when absolute, else
// ~/.config / ~/.local/state; none without a home.
std::optional<std::filesystem::path> config_home();
std::optional<std::filesystem::path> state_home();

// A project folder as one path, however it was spelled or wherever it came from: absolute (a
// relative one counts from `base`), a leading "~" or "~/" taken as the home, links resolved as far
// as the folder exists, lexically normal, no trailing separator. Drafts and journals are keyed by
// it, so two spellings of one folder must never come out apart.
std::string canonical_folder(std::string_view folder, const std::filesystem::path& base);
// The same against the working directory.
std::string canonical_folder(std::string_view folder);

} // namespace quill::state
