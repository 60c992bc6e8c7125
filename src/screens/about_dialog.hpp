#pragma once

// "About Inkharbor": the version, the website and the license, as the metainfo file gives them.

#include "ui/ui.hpp"

#include <string_view>

namespace quill::screens {

inline constexpr std::string_view APP_WEBSITE = "https://github.com/inkharbor/inkharbor";
// The metainfo's project_license, and how the dialog names it.
inline constexpr std::string_view APP_LICENSE_ID = "LicenseRef-proprietary";
inline constexpr std::string_view APP_LICENSE_NAME = "Proprietary";

// The version the build was made from ("0.1.0").
std::string_view app_version();

// The dialog, over everything; `open` false closes it (Escape, Close, ✕, the backdrop).
ui::Node AboutDialog(ui::Scope& s, ui::Signal<bool> open);

} // namespace quill::screens
