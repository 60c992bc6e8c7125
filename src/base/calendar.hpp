#pragma once

#include <string>

namespace quill {

// Today's local calendar date, "%Y-%m-%d".
std::string today_local();

} // namespace quill
