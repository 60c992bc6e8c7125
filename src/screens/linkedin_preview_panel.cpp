#include "screens/linkedin_preview_panel.hpp"

#include "screens/preview_panel.hpp"

namespace quill::screens {

using state::LinkedInPost;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

// The post is plain text whose line breaks and runs of spaces are part of it.
constexpr const char* BODY_STYLE = "white-space: pre-wrap";

} // namespace

ui::Node LinkedInPreviewPanel(ui::Scope& s, Signal<std::optional<LinkedInPost>> selected,
                              Signal<std::optional<StreamView>> stream) {
    // Stays set for the panel's life, whatever is selected next.
    auto copied = s.use_signal(false);
    const auto& post = selected.get();
    ui::Runtime* runtime = &s.runtime();
    if (const auto& view = stream.get(); view && (view->live || !post)) {
        auto copy = [runtime, copied, body = view->text] {
            copy_to_clipboard(*runtime, body);
            copied.set(true);
        };
        return stream_preview(*view, social_card("social-icon", "in", "LinkedIn", copied.get(),
                                                 copy, view->text, BODY_STYLE));
    }
    if (!post)
        return empty_preview_panel();

    auto copy = [runtime, copied, body = post->body] {
        copy_to_clipboard(*runtime, body);
        copied.set(true);
    };
    return el(
        "div",
        // Focusable, so that the keyboard can scroll a long post.
        {cls("panel panel-right"), ui::attr("data-region", "preview"), ui::attr("tabindex", "0"),
         ui::attr("role", "region"), ui::attr("aria-label", "Preview")},
        preview_meta(post->lang, post->date, post->status),
        social_card("social-icon", "in", "LinkedIn", copied.get(), copy, post->body, BODY_STYLE));
}

} // namespace quill::screens
