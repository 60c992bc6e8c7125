#pragma once

// The widths the user gave the window's panes, kept per project with the app's own state.

#include "base/result.hpp"

#include <filesystem>
#include <string_view>

namespace quill::state {

struct PaneSizes {
    int list = 240;   // the post lists
    int center = 340; // the form or the editor

    bool operator==(const PaneSizes&) const = default;
};

// The narrowest and widest a pane may be dragged to.
inline constexpr int MIN_LIST_WIDTH = 180;
inline constexpr int MAX_LIST_WIDTH = 560;
inline constexpr int MIN_CENTER_WIDTH = 280;
inline constexpr int MAX_CENTER_WIDTH = 900;

// `sizes` within those bounds.
[[nodiscard]] PaneSizes clamped(PaneSizes sizes);

// "panes.json" in the app's state folder.
std::filesystem::path pane_sizes_path();

// The widths kept for `project_folder` in `file`; the defaults when it has none, or the file is
// missing or unreadable.
[[nodiscard]] PaneSizes load_pane_sizes(const std::filesystem::path& file,
                                        std::string_view project_folder);
// Keeps `sizes` for `project_folder` in `file`, beside the other projects' (the most recently
// sized first; the oldest dropped past a few dozen projects).
[[nodiscard]] Result<void> save_pane_sizes(const std::filesystem::path& file,
                                           std::string_view project_folder, PaneSizes sizes);

} // namespace quill::state
