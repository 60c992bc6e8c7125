#pragma once

// The ".env" loader run at start-up. GTK-free, so the tests link it without a display.

#include "base/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quill::startup {

// Reads a variable: its value, or nothing when it is unset (set but empty is a value).
using EnvGetter = std::function<std::optional<std::string>(const std::string& name)>;
// Sets a variable that the getter reported unset.
using EnvSetter = std::function<void(const std::string& name, const std::string& value)>;

// Applies the lines of a ".env" text in file order. A variable that `get` knows keeps its value;
// `${NAME}` and `$NAME` expand through `get`, so they see the environment and the lines applied
// before them. Syntax: `[export ]KEY=VALUE`; `#` comments at line start and after whitespace
// behind an unquoted value; 'single quotes' literal; "double quotes" with backslash escapes and
// expansion; both quoted forms may span lines. The first malformed line stops the loading and is
// the error ("line N: ..."); the lines before it stay applied. ANTHROPIC_BASE_URL and
// DEEPSEEK_BASE_URL are never set from the file: only the process environment may redirect the
// LLM calls.
[[nodiscard]] Result<void> apply_dotenv(std::string_view text, const EnvGetter& get,
                                        const EnvSetter& set);

// The first ".env" in `start` or one of its parents, up to the root.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Start-up step: finds ".env" from the working directory and applies it to the process
// environment. Nothing found, unreadable or malformed: it stops quietly.
void load_dotenv();

} // namespace quill::startup
