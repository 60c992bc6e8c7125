#pragma once

// What the app says about a language code: its English name.

#include <string>
#include <string_view>

namespace quill::state {

// Whether `code` is written as the app writes a language: two or three lower-case letters, then
// any subtags after "-" or "_" ("de", "pt-br", "zh_Hant").
bool is_language_code(std::string_view code);

// The language's English name ("German" for "de", "Chinese" for "zh"); the code itself when it
// is not one or no name is known for it.
std::string language_name(std::string_view code);

} // namespace quill::state
