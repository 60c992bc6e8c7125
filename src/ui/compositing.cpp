/*
 * Decides whether to paint without compositing: the user's own choice leaves that to WebKit, then
 * a software request decides, then a missing render node, which a directory scan looks for.
 */
#include "ui/compositing.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace quill::ui {

namespace {

// Mesa's boolean reading of an environment variable; anything else keeps the default.
bool mesa_true(std::string_view value) {
    constexpr std::array<std::string_view, 4> yes{"1", "true", "yes", "y"};
    return std::ranges::find(yes, value) != yes.end();
}

} // namespace

bool paint_without_compositing(const GraphicsEnvironment& environment) {
    if (environment.user_choice)
        return false;
    if (environment.always_software && mesa_true(*environment.always_software))
        return true;
    return !environment.render_node;
}

bool has_render_node(const std::filesystem::path& dri) {
    // With `error` passed in, a missing or unreadable directory ends the loop and answers false
    // instead of throwing.
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

} // namespace quill::ui
