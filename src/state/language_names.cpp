#include "state/language_names.hpp"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

namespace quill::state {

bool is_language_code(std::string_view code) {
    const std::size_t end = code.find_first_of("-_");
    const std::string_view primary = code.substr(0, end);
    if (primary.size() < 2 || primary.size() > 3)
        return false;
    for (char c : primary)
        if (c < 'a' || c > 'z')
            return false;
    return end == std::string_view::npos || end + 1 < code.size();
}

bool is_known_language(std::string_view code) {
    if (code.size() < 2 || code.size() > 3 ||
        !std::ranges::all_of(code, [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    for (const char* const* known = uloc_getISOLanguages(); *known != nullptr; ++known)
        if (code == *known)
            return true;
    return false;
}

std::string language_name(std::string_view code) {
    if (!is_language_code(code))
        return std::string(code);
    const icu::Locale locale(std::string(code).c_str());
    if (locale.isBogus())
        return std::string(code);
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string out;
    name.toUTF8String(out);
    return out.empty() ? std::string(code) : out;
}

} // namespace quill::state
