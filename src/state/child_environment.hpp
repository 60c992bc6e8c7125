#pragma once

// The environment every child process of the app starts with.

#include <string>
#include <vector>

namespace quill::state {

// `parent` ("NAME=VALUE" entries, null-terminated) minus the providers' API key variables. The
// ".env" loader sets nothing but those variables, so whatever it set is left out as well: a
// site script, a desktop handler or anything they start never sees a key.
[[nodiscard]] std::vector<std::string> child_environment(const char* const* parent);

// The same, from the app's own environment.
[[nodiscard]] std::vector<std::string> child_environment();

} // namespace quill::state
