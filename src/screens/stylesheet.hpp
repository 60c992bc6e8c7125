#pragma once

#include <string_view>

namespace quill::embedded {

// The text of style.css, compiled into the program (see cmake/embed.cmake).
extern const std::string_view stylesheet_css;

} // namespace quill::embedded
