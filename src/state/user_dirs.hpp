#pragma once

#include <filesystem>
#include <optional>

namespace quill::state {

// The user's home: $HOME, else the password database's; none when neither names one.
std::optional<std::filesystem::path> home_dir();

} // namespace quill::state
