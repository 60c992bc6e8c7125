#include "base/calendar.hpp"

#include <array>
#include <ctime>

namespace quill {

namespace {

std::string local_now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> buffer{};
    const size_t size = std::strftime(buffer.data(), buffer.size(), format, &local);
    return std::string(buffer.data(), size);
}

bool two_digits_below(std::string_view s, int limit) {
    return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' &&
           (s[0] - '0') * 10 + (s[1] - '0') < limit;
}

} // namespace

std::string today_local() {
    return local_now("%Y-%m-%d");
}

std::string now_local_minute() {
    return local_now("%Y-%m-%dT%H:%M");
}

bool is_schedule_time(std::string_view s) {
    return s.size() == 16 && begins_with_calendar_date(s) && s[10] == 'T' && s[13] == ':' &&
           two_digits_below(s.substr(11, 2), 24) && two_digits_below(s.substr(14, 2), 60);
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
