#include "state/languages.hpp"

#include <algorithm>
#include <cstring>
#include <unicode/uloc.h>

namespace quill::state {

bool is_language_code(std::string_view text) {
    if (text.size() < 2 || text.size() > 3 ||
        !std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    // ICU's list of ISO 639 codes: a folder called "js" or "img" is not a language.
    for (const char* const* code = uloc_getISOLanguages(); *code != nullptr; ++code)
        if (text == *code)
            return true;
    return false;
}

} // namespace quill::state
