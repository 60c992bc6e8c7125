#pragma once

// A post's rendered HTML made fit for the preview's box: nothing in it may reach outside the box
// or open a connection.

#include <string>
#include <string_view>

namespace quill::screens {

// `html` without its `<link>` elements (resource hints connect, stylesheets are refused anyway)
// and without any `<style>` element that could reach the box itself (`:host`, `:host()`,
// `:host-context()`, `::part()`) or whose text the parser would read otherwise than as written
// (character references and markup count inside SVG and MathML). Each removed element leaves a
// space, so that no new tag forms where it was.
[[nodiscard]] std::string confine_post_markup(std::string_view html);

} // namespace quill::screens
