#pragma once

// What the program was asked for on its command line: `quilltide [--help|--version] [FOLDER]`.
// GTK-free, so the tests link it without a display.

#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::startup {

// The reverse-DNS name the desktop knows the program by: application, launcher entry, icons and
// window class all carry it.
inline constexpr std::string_view APP_ID = QUILL_APP_ID; // set by CMake, as the data files use it

enum class Action { Run, ShowHelp, ShowVersion, PublishDue };

struct CommandLine {
    Action action = Action::Run;
    // The project folder as typed; check_folder makes it usable.
    std::optional<std::string> folder;
    // Arguments that were dropped, each worded for stderr.
    std::vector<std::string> notes;

    bool operator==(const CommandLine&) const = default;
};

// Reads the arguments after the program name. Unknown options and extra folders are dropped with
// a note rather than refused: an automation driver may add options of its own, and a window that
// does not open is worse than an argument that is not taken. "--" ends the options.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> arguments);

// The folder as state::canonical_folder spells it when it is a directory the program can list;
// otherwise why not, worded for stderr. Relative paths count from `base` (the working directory).
[[nodiscard]] Result<std::string> check_folder(std::string_view folder,
                                               const std::filesystem::path& base);

// "Inkharbor <version>".
[[nodiscard]] std::string version_text();
[[nodiscard]] std::string usage_text();

} // namespace quill::startup
