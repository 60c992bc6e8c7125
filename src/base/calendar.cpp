/*
 * Formats the local date and recognises a date-shaped prefix.
 */
#include "base/calendar.hpp"

#include <array>
#include <ctime>

namespace quill {

std::string today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> buffer{};
    const size_t size = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d", &local);
    return std::string(buffer.data(), size);
}

// Only the shape is checked: "2024-99-99" passes, "2024-1-05" does not, and whatever follows the
// tenth character is ignored.
bool begins_with_calendar_date(std::string_view s) {
    if (s.size() < 10)
        return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if ((i == 4 || i == 7) ? s[i] != '-' : !digit)
            return false;
    }
    return true;
}

} // namespace quill
