#pragma once

// Where the preview's links and images lead: links open in the desktop's browser, a published
// post has its public address, and images come from the project folder only.

#include "base/result.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::screens {

// The address a link of a post leads to: absolute addresses as they are; others (a site path,
// a path relative to the post) read against the post's public address; none for a link within the
// page ("#…") or one that cannot be read against anything.
[[nodiscard]] std::optional<std::string> link_address(std::string_view href,
                                                      std::string_view page_address);

// The public address of a post: the project's site address, the language and the slug; for a
// generator's blog, where that generator puts the post (`folder` and `date` count only there).
[[nodiscard]] std::string public_address(const state::ProjectConfig& project, std::string_view lang,
                                         std::string_view file_name, std::string_view folder = {},
                                         std::string_view date = {});

// Opens `address` in the desktop's browser if it is a web or mail address; the error is the
// sentence to show when it is not, or when it could not be opened.
Result<void> open_in_browser(ui::Host& host, const std::string& address);

// Answers the page's requests for the images of the post `doc` (its editor name, "fr/queue/a.md",
// or a folder, "fr/queue/", for a reply not saved yet) of the project open in `config`, laid out
// as its project file (read when it opened) says.
[[nodiscard]] ui::FileSource preview_images(ui::Signal<state::AppConfig> config,
                                            ui::Signal<state::ProjectConfig> project_file);

} // namespace quill::screens
