#pragma once

#include <string>
#include <string_view>

namespace quill {

// Today's local calendar date, "%Y-%m-%d".
std::string today_local();

// Whether `s` begins with a calendar date written "YYYY-MM-DD".
bool begins_with_calendar_date(std::string_view s);

} // namespace quill
