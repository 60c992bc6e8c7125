#pragma once

// Whether the web view composites its layers with GL or paints without compositing. With no
// GPU, WebKit's GL is Mesa's software rasteriser, and a composited frame then costs several
// times what painting the changed part with the CPU does: keys and list updates wait on frames.
// GTK-free: the host and the tests share the rule.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quill::ui {

struct GraphicsEnvironment {
    // A DRM render node (/dev/dri/renderD*): GL can run on a GPU.
    bool render_node = false;
    // LIBGL_ALWAYS_SOFTWARE, as Mesa reads it.
    std::optional<std::string_view> always_software;
    // WebKit's own WEBKIT_DISABLE_COMPOSITING_MODE / WEBKIT_FORCE_COMPOSITING_MODE: the user's
    // choice, which WebKit applies itself.
    bool user_choice = false;
};

bool paint_without_compositing(const GraphicsEnvironment& environment);

// Whether `dri` (normally /dev/dri) holds a render node. A card node alone (simpledrm, a
// display-only device) renders nothing.
bool has_render_node(const std::filesystem::path& dri);

} // namespace quill::ui
