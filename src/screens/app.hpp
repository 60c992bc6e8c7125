#pragma once

#include "ui/ui.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::screens {

// Asked once at start; the answer sets `light_mode`.
inline constexpr std::string_view COLOR_SCHEME_QUERY =
    "return window.matchMedia('(prefers-color-scheme: light)').matches;";

// A project folder handed over from outside (the command line, a later launch); App opens it as
// if it had been chosen in the folder dialog, then clears the request.
using FolderRequest = ui::Signal<std::optional<std::string>>;

// The root component: owns the shared UI state, emits the stylesheet and picks the screen.
// Mount it with `runtime.mount(ui::component(quill::screens::App, requests))`.
ui::Node App(ui::Scope& scope, FolderRequest requested_folder);

} // namespace quill::screens
