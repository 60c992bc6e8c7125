#pragma once

#include <string_view>

namespace quill::embedded {

// The text of src/ui/runtime.js, the page half of the UI runtime, compiled into the program.
extern const std::string_view runtime_js;
// The text of src/ui/editor.js, the bundled source editor (see scripts/build-editor.sh).
extern const std::string_view editor_js;

} // namespace quill::embedded
