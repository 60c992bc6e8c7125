#pragma once

// Front matter as static-site generators write it: YAML between "---" lines or TOML between
// "+++" lines, read by real parsers. Rewrites change one line's value and leave every other byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quill::state {

enum class FrontMatterFormat { Yaml, Toml };

struct SiteFrontMatter {
    std::optional<FrontMatterFormat> format; // none: the file has no front matter
    // Top-level scalars as text: strings decoded, booleans "true"/"false", dates as written
    // (TOML dates in their standard form). Tables, lists and nulls are left out.
    std::unordered_map<std::string, std::string> values;
    std::size_t body_offset = 0; // where the body begins, leading line ends skipped

    const std::string* find(std::string_view key) const;
    bool is_true(std::string_view key) const;
    bool is_false(std::string_view key) const;
};

// Never fails: a block that does not parse gives no values, its text still counts as front
// matter.
SiteFrontMatter read_site_front_matter(std::string_view text);

// `text` with the top-level `key` set to `literal` (written as is: quote it yourself) inside its
// front matter; when the key is not there, a line is added at the block's end, with the file's
// own line ends. A text without front matter comes back unchanged.
std::string set_front_matter_value(std::string_view text, std::string_view key,
                                   std::string_view literal);
// `text` without the top-level line of `key`, when its value is `literal` as written; otherwise
// unchanged.
std::string remove_front_matter_line(std::string_view text, std::string_view key,
                                     std::string_view literal);
// Whether the front matter has a top-level line for `key`.
bool has_front_matter_key(std::string_view text, std::string_view key);

// A value as a quoted scalar of the format (TOML basic string or YAML double-quoted).
std::string quoted_scalar(FrontMatterFormat format, std::string_view value);

} // namespace quill::state
