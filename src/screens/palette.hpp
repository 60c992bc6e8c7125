#pragma once

// The page background of style.css's two palettes (--bg0), for the window to paint before the
// page has its stylesheet. tests/main/palette_test.cpp checks that style.css says the same.

#include <string_view>

namespace quill::screens {

inline constexpr std::string_view DARK_BACKGROUND = "#140a1a";
inline constexpr std::string_view LIGHT_BACKGROUND = "#faf7ff";

} // namespace quill::screens
