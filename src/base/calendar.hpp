#pragma once

#include <string>
#include <string_view>

namespace quill {

// Today's local calendar date, "%Y-%m-%d".
std::string today_local();

// Whether `s` begins with a calendar date written "YYYY-MM-DD".
bool begins_with_calendar_date(std::string_view s);

// The local time now to the minute, "%Y-%m-%dT%H:%M": the form of a scheduled publication, so
// that times compare as text.
std::string now_local_minute();

// Whether `s` is a time in that form ("2027-01-10T09:30"), hours 00-23 and minutes 00-59.
bool is_schedule_time(std::string_view s);

} // namespace quill
