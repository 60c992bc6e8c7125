#pragma once

// Reads the top level of a small JSON document without building a tree: the settings file and the
// teaser files only look at string members of one object (or two strings of an array), and at
// arrays of strings among those members.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::state::json {

struct Value {
    enum class Kind { Null, String, Other };
    Kind kind = Kind::Other;
    std::string text; // set for strings
    // Set for an array whose items are all strings.
    std::optional<std::vector<std::string>> strings;
};

struct TopLevel {
    enum class Kind { Object, Array, Other };
    Kind kind = Kind::Other;
    // Object members in document order, or array elements with empty names.
    std::vector<std::pair<std::string, Value>> members;
};

// None when the text is not exactly one JSON value (white space around it allowed), or when an
// object at the top level names a key twice.
std::optional<TopLevel> read_top_level(std::string_view text);

// The member's value, if the object has it.
const Value* find(const TopLevel& top, std::string_view name);

} // namespace quill::state::json
