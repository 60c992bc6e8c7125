#include "main/command_line.hpp"

#include "state/user_dirs.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#ifndef QUILL_VERSION
#error "QUILL_VERSION comes from the CMake project version"
#endif

namespace quill::startup {

namespace fs = std::filesystem;

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
    CommandLine line;
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        const bool option = !options_ended && argument.size() > 1 && argument.front() == '-';
        if (option) {
            if (argument == "--") {
                options_ended = true;
            } else if (argument == "--help" || argument == "-h") {
                // The first of --help and --version wins, as with most tools.
                if (line.action == Action::Run)
                    line.action = Action::ShowHelp;
            } else if (argument == "--version") {
                if (line.action == Action::Run)
                    line.action = Action::ShowVersion;
            } else if (argument == "--publish-due") {
                if (line.action == Action::Run)
                    line.action = Action::PublishDue;
            } else {
                line.notes.push_back("ignoring unknown option " + std::string(argument));
            }
        } else if (line.folder) {
            line.notes.push_back("ignoring extra argument " + std::string(argument));
        } else {
            line.folder = std::string(argument);
        }
    }
    return line;
}

Result<std::string> check_folder(std::string_view folder, const fs::path& base) {
    if (folder.empty())
        return fail("cannot open an empty folder name");
    // The one spelling the drafts and the settings know the folder by.
    const std::string path = state::canonical_folder(folder, base);
    const std::string shown(folder);
    std::error_code error;
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        return fail("cannot open " + shown + ": no such folder");
    if (error)
        return fail("cannot open " + shown + ": " + error.message());
    if (!fs::is_directory(status))
        return fail("cannot open " + shown + ": not a folder");
    // Listing a folder takes both read and search permission.
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        return fail("cannot open " + shown + ": " + std::generic_category().message(errno));
    return path;
}

std::string version_text() {
    return std::string("Inkharbor ") + QUILL_VERSION;
}

std::string usage_text() {
    return "Usage: quilltide [FOLDER]\n"
           "       quilltide --publish-due [FOLDER]\n"
           "\n"
           "Opens the blog project FOLDER in Inkharbor, or the folder opened last time.\n"
           "When Inkharbor is already running, its window comes to the front and opens FOLDER.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  --version      show the version and exit\n"
           "  --publish-due  publish the scheduled posts whose time has come, without a window;\n"
           "                 one line per post, and a non-zero exit when one failed\n"
           "\n"
           "Settings: $XDG_CONFIG_HOME/quilltide/config.json (~/.config/quilltide/config.json).\n";
}

} // namespace quill::startup
