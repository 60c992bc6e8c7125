#pragma once

// A post's front matter: the block at the top of its file. Everything that reads, writes or
// rewrites one goes through here, so that the writer's quoting and the reader's decoding stay one
// pair: the app's own posts ("---" with the keys the app writes, read line by line), and the posts
// of static-site generators (YAML between "---" lines or TOML between "+++" lines, read by real
// parsers, rewritten one line at a time with every other byte left).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace quill::state {

// The keys the app reads and writes.
namespace front_matter_key {
inline constexpr std::string_view TITLE = "title";
inline constexpr std::string_view DESCRIPTION = "description";
inline constexpr std::string_view DATE = "date";
inline constexpr std::string_view AUTHOR = "author";
inline constexpr std::string_view TAGS = "tags";
inline constexpr std::string_view LANG = "lang";
inline constexpr std::string_view STATUS = "status";
inline constexpr std::string_view TOPIC = "topic";
// When a queued post is to be published, "YYYY-MM-DDTHH:MM" in local time; the app's own.
inline constexpr std::string_view PUBLISH_AT = "publish_at";
// A translation's source and the fingerprint of the source it was made from; the app's own, which
// generators ignore.
inline constexpr std::string_view TRANSLATION_OF = "translation_of";
inline constexpr std::string_view SOURCE_BLOCKS = "source_blocks";
} // namespace front_matter_key

// The values of the "status" key.
inline constexpr std::string_view DRAFT_STATUS = "draft";
inline constexpr std::string_view PUBLISHED_STATUS = "published";

struct FrontMatterSplit {
    std::string_view front_matter;
    std::string_view body;
};

// Views into `text`.
FrontMatterSplit split_front_matter(std::string_view text);

// The first value of `key` at the start of a line. A value in double or single quotes reads as
// YAML reads it; one that opens with a double quote but is no valid scalar only loses the double
// quotes at its ends.
std::optional<std::string> extract_field(std::string_view front_matter, std::string_view key);

// The first value of each of `keys`, read as extract_field reads it, in one pass over the lines.
void extract_fields(std::string_view front_matter, std::span<const std::string_view> keys,
                    std::span<std::optional<std::string>> values);
template <std::size_t N>
std::array<std::optional<std::string>, N>
extract_fields(std::string_view front_matter, const std::array<std::string_view, N>& keys) {
    std::array<std::optional<std::string>, N> values;
    extract_fields(front_matter, keys, values);
    return values;
}

// Whether `text` holds a code point that YAML may take for a line break or drop when it stands
// raw in a scalar: C0 and C1 controls, DEL, the line and paragraph separators, the byte order mark.
// Such text keeps its value only double-quoted with escapes.
bool needs_yaml_escapes(std::string_view text);

// A value as a YAML double-quoted scalar, quotes included, so that a front matter stays parseable
// whatever the value holds; extract_field reads it back unchanged.
std::string yaml_quoted(std::string_view value);

// One line of a written front matter: a text, or a list written as a flow sequence.
struct FrontMatterField {
    std::string_view key;
    std::variant<std::string_view, std::span<const std::string>> value;
};

// The block "---\n{key}: {value}\n...---\n", keys in the order given, every value yaml_quoted.
std::string write_front_matter(std::span<const FrontMatterField> fields);

// A change to one key of an existing front matter.
struct FrontMatterRewrite {
    std::string_view key;
    // Written yaml_quoted.
    std::string_view value;
    // With `from`, every occurrence of the text `{key}: {yaml_quoted(from)}` takes the new value
    // and other values stay. Without it, the first line that begins with "{key}:" becomes
    // `{key}: {yaml_quoted(value)}` (a Windows line end is kept), and none is added when there is
    // no such line.
    std::optional<std::string_view> from = std::nullopt;
};

// `text` with the rewrites applied in order, within its front matter only: the body is never
// touched, and a text without front matter comes back unchanged.
std::string rewrite_front_matter(std::string_view text,
                                 std::span<const FrontMatterRewrite> rewrites);

// Generators' posts.
enum class FrontMatterFormat { Yaml, Toml };

struct SiteFrontMatter {
    std::optional<FrontMatterFormat> format; // none: the file has no front matter
    // Top-level scalars as text: strings decoded, booleans "true"/"false", dates as written
    // (TOML dates in their standard form). Tables, lists and nulls are left out.
    std::unordered_map<std::string, std::string> values;
    std::size_t body_offset = 0; // where the body begins, leading line ends skipped
    // False when the YAML parser refused the block: `values` are then its plain "key: value"
    // lines, read as well as they can be.
    bool well_formed = true;

    const std::string* find(std::string_view key) const;
    bool is_true(std::string_view key) const;
    bool is_false(std::string_view key) const;
};

// Never fails: a block that does not parse gives no values, its text still counts as front
// matter.
// How YAML front matter is read: plain "key: value" lines without the parser where that gives
// what the parser gives (the default), or always by the parser (the reference that tests hold the
// first against).
enum class YamlReading { PlainLinesFirst, ParserOnly };
SiteFrontMatter read_site_front_matter(std::string_view text,
                                       YamlReading reading = YamlReading::PlainLinesFirst);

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
