#pragma once

// Language codes as blogs write them ("de", "zh", "pt"): which texts are one.

#include <string_view>

namespace quill::state {

// An ISO 639 language code in lower case ("de", "fr", "zh", "haw"), as ICU knows them.
bool is_language_code(std::string_view text);

} // namespace quill::state
