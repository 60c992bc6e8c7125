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

} // namespace quill
