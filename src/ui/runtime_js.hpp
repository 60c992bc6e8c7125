#pragma once

#include <string_view>

namespace quill::embedded {

// The text of src/ui/runtime.js, the page half of the UI runtime, compiled into the program.
extern const std::string_view runtime_js;

} // namespace quill::embedded
