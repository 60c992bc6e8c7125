#pragma once

// Automatic publication of a project's scheduled posts: a systemd user timer (one instance of a
// template per project folder) that runs `quilltide --publish-due <folder>` every 15 minutes, a
// missed run made up at the next start.

#include "async/task.hpp"
#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quill::api {

// The template's name: "quilltide-publish@".
inline constexpr std::string_view PUBLISH_UNIT_PREFIX = "quilltide-publish@";

// A path as systemd names it in a unit instance (`systemd-escape --path`): the slashes at its
// ends dropped, the others "-", and every byte but letters, digits, ":", "_" and an inner "." as
// "\xNN".
[[nodiscard]] std::string systemd_escape_path(std::string_view path);

// The template units' texts, for `program` (the absolute path of the app's executable).
[[nodiscard]] std::string publish_service_text(std::string_view program);
[[nodiscard]] std::string publish_timer_text();

// Where the user's units live: $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user.
[[nodiscard]] std::filesystem::path user_units_dir();

// Writes the template units into `units_dir` (kept current with `program`), then enables and
// starts the timer of `folder` through `systemctl --user`.
async::Task<Result<void>> enable_automatic_publishing(std::string folder, std::string program,
                                                      std::filesystem::path units_dir);
// Stops and disables the timer of `folder`; the template goes once no project's timer uses it.
async::Task<Result<void>> disable_automatic_publishing(std::string folder,
                                                       std::filesystem::path units_dir);

} // namespace quill::api
