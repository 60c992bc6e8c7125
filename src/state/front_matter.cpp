#include "state/front_matter.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

namespace quill::state {

namespace {

constexpr std::string_view FENCE = "---";
constexpr std::string_view CLOSING_FENCE = "\n---";

// How a block's fences are found: the app's own posts open with "---" and close at the first
// "\n---" (a fence need not stand alone on its line); generators' posts have fence lines, "---"
// for YAML and "+++" for TOML.
enum class Fences { AppPost, Lines };

// Where the front matter stands in `text`: `begin` after the opening fence, `end` at the line
// break (AppPost) or the line (Lines) of the closing one, `after` past the closing fence.
struct Block {
    FrontMatterFormat format = FrontMatterFormat::Yaml;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t after = 0;
    std::string_view eol = "\n"; // the opening line's line end
};

std::string_view fence_of(FrontMatterFormat format) {
    return format == FrontMatterFormat::Toml ? "+++" : "---";
}

// A fence line: the fence, then nothing but spaces, tabs and the line end.
bool is_fence_line(std::string_view line, std::string_view fence) {
    if (!line.starts_with(fence))
        return false;
    return line.find_first_not_of(" \t\r", fence.size()) == std::string_view::npos;
}

std::optional<Block> find_block(std::string_view text, Fences fences) {
    if (fences == Fences::AppPost) {
        if (!text.starts_with(FENCE))
            return std::nullopt;
        const size_t close = text.find(CLOSING_FENCE, FENCE.size());
        if (close == std::string_view::npos)
            return std::nullopt;
        return Block{FrontMatterFormat::Yaml, FENCE.size(), close, close + CLOSING_FENCE.size()};
    }
    for (FrontMatterFormat format : {FrontMatterFormat::Yaml, FrontMatterFormat::Toml}) {
        const std::string_view fence = fence_of(format);
        const std::size_t first_end = text.find('\n');
        if (first_end == std::string_view::npos || !is_fence_line(text.substr(0, first_end), fence))
            continue;
        const std::string_view eol = first_end > 0 && text[first_end - 1] == '\r' ? "\r\n" : "\n";
        std::size_t line = first_end + 1;
        while (line <= text.size()) {
            std::size_t line_end = text.find('\n', line);
            const std::size_t stop = line_end == std::string_view::npos ? text.size() : line_end;
            if (is_fence_line(text.substr(line, stop - line), fence))
                return Block{format, first_end + 1, line,
                             line_end == std::string_view::npos ? text.size() : line_end + 1, eol};
            if (line_end == std::string_view::npos)
                break;
            line = line_end + 1;
        }
    }
    return std::nullopt;
}

// YAML's escapes that stand for one fixed text; \x, \u and \U take hex digits instead. The reader
// knows them all; the writer uses the `written` ones and hex for the rest of what it escapes.
struct SimpleEscape {
    char letter;
    std::string_view text;
    bool written = false;
};
constexpr std::array<SimpleEscape, 18> SIMPLE_ESCAPES{{
    {'0', {"\0", 1}},
    {'a', "\a"},
    {'b', "\b"},
    {'t', "\t", true},
    {'\t', "\t"},
    {'n', "\n", true},
    {'v', "\v"},
    {'f', "\f"},
    {'r', "\r", true},
    {'e', "\x1b"},
    {' ', " "},
    {'"', "\"", true},
    {'/', "/"},
    {'\\', "\\", true},
    {'N', "\xC2\x85"},     // next line
    {'_', "\xC2\xA0"},     // no-break space
    {'L', "\xE2\x80\xA8"}, // line separator
    {'P', "\xE2\x80\xA9"}, // paragraph separator
}};

// What YAML may read as a line break or drop when it stands raw in a scalar.
bool is_unsafe_in_yaml(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           code == 0xFEFF;
}

void append_hex(std::string& out, char32_t value, int digits) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(DIGITS[(value >> shift) & 0xF]);
}

// `code`, written as `text` in the value, as a double-quoted scalar escapes it.
void append_escape(std::string& out, char32_t code, std::string_view text) {
    out.push_back('\\');
    auto simple = std::ranges::find_if(SIMPLE_ESCAPES, [&](const SimpleEscape& escape) {
        return escape.written && escape.text == text;
    });
    if (simple != SIMPLE_ESCAPES.end()) {
        out.push_back(simple->letter);
    } else if (code <= 0xFF) {
        out.push_back('x');
        append_hex(out, code, 2);
    } else {
        out.push_back('u');
        append_hex(out, code, 4);
    }
}

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

std::optional<uint32_t> hex_number(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

// The inside of a YAML double-quoted scalar, decoded; none when it holds a bare quote or an escape
// YAML does not know.
std::optional<std::string> decode_double_quoted(std::string_view inner) {
    constexpr std::string_view SPECIAL = "\\\"";
    size_t special = inner.find_first_of(SPECIAL);
    if (special == std::string_view::npos)
        return std::string(inner);
    std::string out;
    out.reserve(inner.size());
    while (special != std::string_view::npos) {
        out.append(inner.substr(0, special));
        if (inner[special] == '"' || special + 1 == inner.size())
            return std::nullopt;
        const char escape = inner[special + 1];
        inner.remove_prefix(special + 2);
        auto simple = std::ranges::find(SIMPLE_ESCAPES, escape, &SimpleEscape::letter);
        if (simple != SIMPLE_ESCAPES.end()) {
            out += simple->text;
        } else {
            const size_t digits = escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
            if (digits == 0 || inner.size() < digits)
                return std::nullopt;
            auto code = hex_number(inner.substr(0, digits));
            if (!code || !append_utf8(out, *code))
                return std::nullopt;
            inner.remove_prefix(digits);
        }
        special = inner.find_first_of(SPECIAL);
    }
    out.append(inner);
    return out;
}

// The inside of a YAML single-quoted scalar, decoded; none when a quote stands alone.
std::optional<std::string> decode_single_quoted(std::string_view inner) {
    size_t quote = inner.find('\'');
    if (quote == std::string_view::npos)
        return std::string(inner);
    std::string out;
    out.reserve(inner.size());
    while (quote != std::string_view::npos) {
        if (quote + 1 == inner.size() || inner[quote + 1] != '\'')
            return std::nullopt;
        out.append(inner.substr(0, quote + 1));
        inner.remove_prefix(quote + 2);
        quote = inner.find('\'');
    }
    out.append(inner);
    return out;
}

// The value of a front-matter line, as extract_field gives it: a quoted scalar reads as YAML
// reads it. A value that opens with a double quote but is no valid scalar loses every double quote
// at its ends, decoding nothing, which is how files have always read; any other value is kept as
// written.
std::string field_value(std::string_view raw) {
    std::string_view value = trim_unicode_space(raw);
    if (value.size() >= 2 && value.front() == value.back()) {
        std::string_view inner = value.substr(1, value.size() - 2);
        std::optional<std::string> decoded;
        if (value.front() == '"')
            decoded = decode_double_quoted(inner);
        else if (value.front() == '\'')
            decoded = decode_single_quoted(inner);
        if (decoded)
            return std::move(*decoded);
    }
    if (value.starts_with('"'))
        value = trim_quotes(value);
    return std::string(value);
}

// A line as the writer writes it, without its line break.
std::string field_line(std::string_view key, std::string_view value) {
    std::string line(key);
    line += ": ";
    line += yaml_quoted(value);
    return line;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Rewrites the first line that begins with "{key}:", keeping a Windows line end. The last line's
// "\n" belongs to the closing fence, so a "\r" at its end is a line end as well.
void rewrite_first_line(std::string& front_matter, std::string_view key, std::string_view line) {
    size_t start = 0;
    while (start <= front_matter.size()) {
        size_t end = front_matter.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = front_matter.size();
        size_t line_end = end;
        if (line_end > start && front_matter[line_end - 1] == '\r')
            --line_end;
        std::string_view current = std::string_view(front_matter).substr(start, line_end - start);
        if (current.starts_with(key) && current.substr(key.size()).starts_with(':')) {
            front_matter.replace(start, line_end - start, line);
            return;
        }
        if (last)
            return;
        start = end + 1;
    }
}

} // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
    auto block = find_block(text, Fences::AppPost);
    if (!block)
        return {{}, text};
    std::string_view body = text.substr(block->after);
    size_t first = body.find_first_not_of('\n');
    body.remove_prefix(first == std::string_view::npos ? body.size() : first);
    return {text.substr(block->begin, block->end - block->begin), body};
}

void extract_fields(std::string_view front_matter, std::span<const std::string_view> keys,
                    std::span<std::optional<std::string>> values) {
    // A line counts for the key before its first colon.
    size_t found = 0;
    while (!front_matter.empty() && found < keys.size()) {
        size_t newline = front_matter.find('\n');
        std::string_view line = front_matter.substr(0, newline);
        front_matter.remove_prefix(newline == std::string_view::npos ? front_matter.size()
                                                                     : newline + 1);
        if (newline != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, colon);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!values[i] && key == keys[i]) {
                values[i] = field_value(line.substr(colon + 1));
                ++found;
                break;
            }
        }
    }
}

std::optional<std::string> extract_field(std::string_view front_matter, std::string_view key) {
    auto [value] = extract_fields(front_matter, std::array{key});
    return value;
}

bool needs_yaml_escapes(std::string_view text) {
    while (!text.empty()) {
        auto code = decode_utf8(text);
        if (code && is_unsafe_in_yaml(code->value))
            return true;
        text.remove_prefix(code ? code->length : 1);
    }
    return false;
}

std::string yaml_quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    while (!value.empty()) {
        // A byte that is no UTF-8 stays as it is.
        auto code = decode_utf8(value);
        const size_t length = code ? code->length : 1;
        const std::string_view text = value.substr(0, length);
        if (code && (code->value == '"' || code->value == '\\' || is_unsafe_in_yaml(code->value)))
            append_escape(out, code->value, text);
        else
            out += text;
        value.remove_prefix(length);
    }
    out.push_back('"');
    return out;
}

std::string write_front_matter(std::span<const FrontMatterField> fields) {
    std::string out(FENCE);
    out.push_back('\n');
    for (const auto& field : fields) {
        out += field.key;
        out += ": ";
        if (const auto* text = std::get_if<std::string_view>(&field.value)) {
            out += yaml_quoted(*text);
        } else {
            out.push_back('[');
            bool first = true;
            for (const auto& item : std::get<std::span<const std::string>>(field.value)) {
                if (!first)
                    out += ", ";
                first = false;
                out += yaml_quoted(item);
            }
            out.push_back(']');
        }
        out.push_back('\n');
    }
    out += FENCE;
    out.push_back('\n');
    return out;
}

std::string rewrite_front_matter(std::string_view text,
                                 std::span<const FrontMatterRewrite> rewrites) {
    auto block = find_block(text, Fences::AppPost);
    if (!block)
        return std::string(text);
    std::string front_matter(text.substr(block->begin, block->end - block->begin));
    for (const auto& rewrite : rewrites) {
        const std::string line = field_line(rewrite.key, rewrite.value);
        if (rewrite.from)
            replace_all(front_matter, field_line(rewrite.key, *rewrite.from), line);
        else
            rewrite_first_line(front_matter, rewrite.key, line);
    }
    std::string out(text.substr(0, block->begin));
    out += front_matter;
    out += text.substr(block->end);
    return out;
}

namespace {

bool is_yaml_space(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_yaml_space(std::string_view text) {
    while (!text.empty() && (is_yaml_space(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (is_yaml_space(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Front matter as most posts have it, read without the YAML parser (which costs most of the time
// of opening a large blog): "key: value" lines whose values are one-line scalars, and lists or
// maps below a key without a value. Anything else (a block scalar, an anchor, a value that goes
// on over the next line...) says no, and the parser reads the block; both read the same values.
// Only what YAML takes as printable, and no character a reader may take for a line break (U+0085,
// U+2028, U+2029) or a byte order mark: anything else is the parser's to judge.
bool is_plain_yaml_text(std::string_view text) {
    // A carriage return only as half of a line end: YAML readers disagree on a lone one.
    for (std::size_t at = text.find('\r'); at != std::string_view::npos;
         at = text.find('\r', at + 1))
        if (at + 1 == text.size() || text[at + 1] != '\n')
            return false;
    while (!text.empty()) {
        auto code = decode_utf8(text);
        if (!code)
            return false;
        const char32_t c = code->value;
        const bool printable = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) ||
                               (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
                               (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || c >= 0x10000;
        if (!printable)
            return false;
        text.remove_prefix(code->length);
    }
    return true;
}

// A one-line scalar that no reader can take for more: plain, or quoted and closed without escapes.
bool is_plain_yaml_scalar(std::string_view value) {
    if (value.empty())
        return true;
    if (value.front() == '"' || value.front() == '\'')
        return value.size() >= 2 && value.back() == value.front() &&
               value.substr(1, value.size() - 2).find_first_of("\\\"'") == std::string_view::npos;
    return std::string_view("[]{}|>&*!%@`,?#-\"'").find(value.front()) == std::string_view::npos &&
           value.find(": ") == std::string_view::npos && !value.ends_with(':') &&
           value.find(" #") == std::string_view::npos && value.find('\t') == std::string_view::npos;
}

// A line of a list or map below a key that has no value: "- item", "key: value" or "key:", each
// part a plain one-line scalar; anything else (a scalar going on, a quote left open) is the
// parser's to read.
bool is_plain_nested_line(std::string_view content) {
    bool item = false;
    while (content == "-" || content.starts_with("- ")) {
        content = trim_yaml_space(content.substr(1));
        item = true;
    }
    if (content.ends_with(':'))
        return is_plain_yaml_scalar(content.substr(0, content.size() - 1));
    const std::size_t colon = content.find(": ");
    if (colon == std::string_view::npos)
        return item && is_plain_yaml_scalar(content);
    return is_plain_yaml_scalar(content.substr(0, colon)) &&
           is_plain_yaml_scalar(trim_yaml_space(content.substr(colon + 2)));
}

bool read_plain_yaml(std::string_view block, SiteFrontMatter& out) {
    if (!is_plain_yaml_text(block))
        return false;
    std::vector<std::pair<std::string, std::string>> values;
    bool in_collection = false; // indented lines belong to a key that has no value
    while (!block.empty()) {
        const std::size_t newline = block.find('\n');
        std::string_view line = block.substr(0, newline);
        block.remove_prefix(newline == std::string_view::npos ? block.size() : newline + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const std::string_view content = trim_yaml_space(line);
        if (content.empty() || content.starts_with('#'))
            continue;
        const bool list_item = line == "-" || line.starts_with("- ") || line.starts_with("-\t");
        if (line.front() == '-' && !list_item)
            return false;
        if (is_yaml_space(line.front()) || list_item) {
            if (!in_collection)
                return false;
            if (!is_plain_nested_line(content))
                return false;
            continue;
        }
        in_collection = false;
        std::size_t colon = line.find(':');
        while (colon != std::string_view::npos && colon + 1 < line.size() &&
               !is_yaml_space(line[colon + 1]))
            colon = line.find(':', colon + 1);
        if (colon == std::string_view::npos || colon == 0)
            return false;
        const std::string_view key = line.substr(0, colon);
        if (std::string_view("?[{\"'&*!|>%@`#,").find(key.front()) != std::string_view::npos ||
            is_yaml_space(key.back()) || key.find(" #") != std::string_view::npos ||
            key.find("\t#") != std::string_view::npos || key == "~" || key == "null" ||
            key == "Null" || key == "NULL")
            return false;
        std::string_view value = trim_yaml_space(line.substr(colon + 1));
        const std::size_t upcoming = block.find_first_not_of("\r\n");
        const bool indented_next =
            upcoming != std::string_view::npos && is_yaml_space(block[upcoming]);
        if (value.empty()) {
            in_collection = true;
            continue;
        }
        if (indented_next)
            return false;
        if (value.front() == '"' || value.front() == '\'') {
            // Escapes are the parser's: YAML readers differ on the rarer ones.
            if (value.size() < 2 || value.back() != value.front() ||
                (value.front() == '"' && value.find('\\') != std::string_view::npos))
                return false;
            auto decoded = value.front() == '"'
                               ? decode_double_quoted(value.substr(1, value.size() - 2))
                               : decode_single_quoted(value.substr(1, value.size() - 2));
            if (!decoded)
                return false;
            values.emplace_back(key, std::move(*decoded));
            continue;
        }
        if (value.front() == '[' || value.front() == '{') {
            // A one-line list or map: not a scalar, so not kept; quotes could hide its end.
            const char close = value.front() == '[' ? ']' : '}';
            if (value.back() != close || value.find_first_of("\"'#[{", 1) != std::string_view::npos)
                return false;
            continue;
        }
        if (std::string_view("|>&*!%@`,?-#").find(value.front()) != std::string_view::npos)
            return false;
        if (value.find('\t') != std::string_view::npos)
            return false;
        if (const std::size_t comment = value.find(" #"); comment != std::string_view::npos)
            value = trim_yaml_space(value.substr(0, comment));
        if (value.find(": ") != std::string_view::npos || value.ends_with(':'))
            return false;
        if (value == "~" || value == "null" || value == "Null" || value == "NULL")
            continue;
        values.emplace_back(key, value);
    }
    for (auto& [key, value] : values)
        out.values.emplace(std::move(key), std::move(value));
    return true;
}

void read_yaml_with_parser(std::string_view block, SiteFrontMatter& out) {
    try {
        YAML::Node root = YAML::Load(std::string(block));
        if (!root.IsMap())
            return;
        for (const auto& pair : root) {
            YAML::Node key = pair.first;
            YAML::Node value = pair.second;
            if (key.IsScalar() && value.IsScalar())
                out.values.emplace(key.Scalar(), value.Scalar());
        }
    } catch (const std::exception&) {
        out.well_formed = false;
        // Hand-written front matter that YAML refuses still has its plain "key: value" lines.
        static constexpr std::array<std::string_view, 8> KEYS{
            "title", "description", "date", "pubDate", "draft", "published", "lang", "language"};
        auto found = extract_fields(block, KEYS);
        for (std::size_t i = 0; i < KEYS.size(); ++i)
            if (found[i])
                out.values.emplace(std::string(KEYS[i]), std::move(*found[i]));
    }
}

void read_yaml(std::string_view block, SiteFrontMatter& out, YamlReading reading) {
    if (reading == YamlReading::PlainLinesFirst && read_plain_yaml(block, out))
        return;
    read_yaml_with_parser(block, out);
}

std::string toml_text(const toml::node& node) {
    std::ostringstream out;
    if (auto s = node.as_string())
        return s->get();
    if (auto b = node.as_boolean())
        return b->get() ? "true" : "false";
    if (auto i = node.as_integer())
        out << i->get();
    else if (auto f = node.as_floating_point())
        out << f->get();
    else if (auto d = node.as_date())
        out << d->get();
    else if (auto dt = node.as_date_time())
        out << dt->get();
    else if (auto t = node.as_time())
        out << t->get();
    return out.str();
}

void read_toml(std::string_view block, SiteFrontMatter& out) {
    try {
        toml::table table = toml::parse(block);
        for (auto&& [key, node] : table)
            if (node.is_value())
                out.values.emplace(std::string(key.str()), toml_text(node));
    } catch (const std::exception&) {
    }
}

// The line of a top-level `key` in the block: [start, end) without its line end.
struct Line {
    std::size_t start;
    std::size_t end;
    std::size_t value; // first byte after the separator
};
std::optional<Line> find_key_line(std::string_view text, const Block& block, std::string_view key) {
    const char separator = block.format == FrontMatterFormat::Toml ? '=' : ':';
    std::size_t line = block.begin;
    while (line < block.end) {
        std::size_t stop = text.find('\n', line);
        if (stop == std::string_view::npos || stop > block.end)
            stop = block.end;
        std::string_view content = text.substr(line, stop - line);
        if (content.starts_with(key)) {
            std::size_t at = key.size();
            while (at < content.size() && (content[at] == ' ' || content[at] == '\t'))
                ++at;
            if (at < content.size() && content[at] == separator) {
                std::size_t end = stop;
                if (end > line && text[end - 1] == '\r')
                    --end;
                return Line{line, end, line + at + 1};
            }
        }
        line = stop + 1;
    }
    return std::nullopt;
}

} // namespace

const std::string* SiteFrontMatter::find(std::string_view key) const {
    auto it = values.find(std::string(key));
    return it == values.end() ? nullptr : &it->second;
}

bool SiteFrontMatter::is_true(std::string_view key) const {
    const std::string* value = find(key);
    return value != nullptr && (*value == "true" || *value == "True" || *value == "TRUE");
}

bool SiteFrontMatter::is_false(std::string_view key) const {
    const std::string* value = find(key);
    return value != nullptr && (*value == "false" || *value == "False" || *value == "FALSE");
}

SiteFrontMatter read_site_front_matter(std::string_view text, YamlReading reading) {
    SiteFrontMatter out;
    auto block = find_block(text, Fences::Lines);
    if (!block)
        return out;
    out.format = block->format;
    std::string_view inner = text.substr(block->begin, block->end - block->begin);
    if (block->format == FrontMatterFormat::Toml)
        read_toml(inner, out);
    else
        read_yaml(inner, out, reading);
    std::size_t body = block->after;
    while (body < text.size() && (text[body] == '\n' || text[body] == '\r'))
        ++body;
    out.body_offset = body;
    return out;
}

bool has_front_matter_key(std::string_view text, std::string_view key) {
    auto block = find_block(text, Fences::Lines);
    return block && find_key_line(text, *block, key).has_value();
}

std::string set_front_matter_value(std::string_view text, std::string_view key,
                                   std::string_view literal) {
    auto block = find_block(text, Fences::Lines);
    if (!block)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + key.size() + literal.size() + 8);
    if (auto line = find_key_line(text, *block, key)) {
        out.append(text.substr(0, line->value));
        out += ' ';
        out.append(literal);
        out.append(text.substr(line->end));
        return out;
    }
    const bool toml = block->format == FrontMatterFormat::Toml;
    out.append(text.substr(0, block->end));
    out.append(key);
    out.append(toml ? " = " : ": ");
    out.append(literal);
    out.append(block->eol);
    out.append(text.substr(block->end));
    return out;
}

std::string remove_front_matter_line(std::string_view text, std::string_view key,
                                     std::string_view literal) {
    auto block = find_block(text, Fences::Lines);
    if (!block)
        return std::string(text);
    auto line = find_key_line(text, *block, key);
    if (!line)
        return std::string(text);
    std::string_view value = text.substr(line->value, line->end - line->value);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value != literal)
        return std::string(text);
    std::size_t next = text.find('\n', line->end);
    next = next == std::string_view::npos ? text.size() : next + 1;
    return std::string(text.substr(0, line->start)) + std::string(text.substr(next));
}

std::string quoted_scalar(FrontMatterFormat format, std::string_view value) {
    if (format == FrontMatterFormat::Yaml)
        return yaml_quoted(value);
    // A JSON string is a TOML basic string, but for DEL, which TOML wants escaped too.
    std::string out = nlohmann::json(std::string(value))
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (std::size_t at = out.find('\x7f'); at != std::string::npos; at = out.find('\x7f', at))
        out.replace(at, 1, "\\u007F");
    return out;
}

} // namespace quill::state
