#pragma once

// Language codes as blogs write them ("de", "zh", "pt-br"): which texts are one, and what the app
// says about them.

#include <string>
#include <string_view>

namespace quill::state {

// Whether `code` is written as the app writes a language: two or three lower-case letters, then
// any subtags after "-" or "_" ("de", "pt-br", "zh_Hant").
bool is_language_code(std::string_view code);

// A language ICU knows by this ISO 639 code, in lower case and without subtags ("de", "haw"): a
// folder called "js" or "img" is no language folder.
bool is_known_language(std::string_view code);

// The language's English name ("German" for "de", "Chinese" for "zh"); the code itself when it
// is not one or no name is known for it.
std::string language_name(std::string_view code);

} // namespace quill::state
