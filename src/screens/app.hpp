#pragma once

#include "ui/ui.hpp"

#include <string_view>

namespace quill::screens {

// Asked once at start; the answer sets `light_mode`.
inline constexpr std::string_view COLOR_SCHEME_QUERY =
    "return window.matchMedia('(prefers-color-scheme: light)').matches;";

// The root component: owns the shared UI state, emits the stylesheet and picks the screen.
// Mount it with `runtime.mount(ui::component(quill::screens::App))`.
ui::Node App(ui::Scope& scope);

} // namespace quill::screens
