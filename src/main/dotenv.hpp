#pragma once

// The ".env" loader run at start-up. GTK-free, so the tests link it without a display.

#include "base/result.hpp"
#include "state/read_limits.hpp"

#include <cstddef>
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

// Which names apply_dotenv may set. The app allows only the variables it reads for itself, the
// providers' API keys: anything else (proxies, SSLKEYLOGFILE, GTK_MODULES, LD_PRELOAD,
// NODE_OPTIONS, the LLM endpoint overrides...) would let a file in some parent folder leak the keys
// or run code in the app.
using NameFilter = std::function<bool(std::string_view name)>;

// Applies the lines of a ".env" text in file order. Only names that `settable` accepts are set, and
// a variable that `get` knows keeps its value; `${NAME}` and `$NAME` expand through `get`, so they
// see the environment and the lines set before them (not the ignored ones). Syntax:
// `[export ]KEY=VALUE`; `#` comments at line start and after whitespace behind an unquoted value;
// 'single quotes' literal; "double quotes" with backslash escapes and expansion; both quoted forms
// may span lines. A NUL byte, or a value longer than MAX_DOTENV_VALUE once expanded, makes its
// line malformed. The first malformed line stops the loading and is the error ("line N: ...");
// the lines before it stay applied.
[[nodiscard]] Result<void> apply_dotenv(std::string_view text, const EnvGetter& get,
                                        const EnvSetter& set, const NameFilter& settable);

// Bounds that keep a hostile file from exhausting memory.
inline constexpr std::size_t MAX_DOTENV_FILE = state::read_limit(state::ReadKind::DotEnv);
inline constexpr std::size_t MAX_DOTENV_VALUE = 64 * 1024;

// The text of a ".env": only a regular file of at most MAX_DOTENV_FILE bytes is read. Opening
// never blocks (a FIFO), and a device such as /dev/zero or a directory is refused.
[[nodiscard]] Result<std::string> read_dotenv(const std::filesystem::path& file);

// The first ".env" in `start` or one of its parents, up to the root.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Start-up step: finds ".env" from the working directory and applies the variables `settable`
// allows to the process environment. Nothing found, unreadable or malformed: it stops quietly.
void load_dotenv(const NameFilter& settable);

} // namespace quill::startup
