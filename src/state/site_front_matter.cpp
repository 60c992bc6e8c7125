#include "state/site_front_matter.hpp"

#include "state/front_matter.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <sstream>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

namespace quill::state {

namespace {

// Offsets into the text given to find_block. For "---\ntitle: A\n---\nHi", begin is 4, end is 13
// and after is 17. An empty block has begin equal to end.
struct Block {
    FrontMatterFormat format;
    std::size_t begin;    // first byte of the first key line
    std::size_t end;      // first byte of the closing fence line
    std::size_t after;    // first byte after the closing fence's line end
    std::string_view eol; // the opening line's line end
};

std::string_view fence_of(FrontMatterFormat format) {
    return format == FrontMatterFormat::Toml ? "+++" : "---";
}

// A fence line: the fence, then nothing but spaces, tabs and the line end.
bool is_fence_line(std::string_view line, std::string_view fence) {
    // "--- " and "---\r" pass, but "----" does not, because the search from the fence's length on
    // finds the fourth dash.
    if (!line.starts_with(fence))
        return false;
    return line.find_first_not_of(" \t\r", fence.size()) == std::string_view::npos;
}

// The opening fence must be the very first line, and only the same fence closes the block, so a
// "---" line inside a "+++" block is ordinary content. An opening fence that is never closed
// counts as no front matter.
std::optional<Block> find_block(std::string_view text) {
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

// Lists, nested maps and nulls fail the scalar test and are skipped. emplace keeps the first value
// stored under a key, so neither a repeated key nor the fallback below overwrites one already
// read.
void read_yaml(std::string_view block, SiteFrontMatter& out) {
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
        // Hand-written front matter that YAML refuses still has its plain "key: value" lines.
        static constexpr std::array<std::string_view, 8> KEYS{
            "title", "description", "date", "pubDate", "draft", "published", "lang", "language"};
        // The results line up with KEYS by index. In this fallback only these eight keys can be
        // found; other keys of a refused block stay absent.
        auto found = extract_fields(block, KEYS);
        for (std::size_t i = 0; i < KEYS.size(); ++i)
            if (found[i])
                out.values.emplace(std::string(KEYS[i]), std::move(*found[i]));
    }
}

// Expects a value node; read_toml filters out tables and arrays first. Strings return their
// decoded content directly, and numbers and dates go through the stream.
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

// Parsing finishes before the first value is stored, so a syntax error leaves the values empty
// rather than half filled.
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
// The key must start in the line's first column, so indented keys do not match. Blanks may stand
// before the separator, and anything else there rejects the line: looking for "date" passes over
// "dateline: x" but accepts "date : x".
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
                // The carriage return stays outside the reported range, so replacing the value
                // keeps a CRLF line end whole.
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

// The pointer refers into the values map and is null for an absent key; it must not outlive this
// object.
const std::string* SiteFrontMatter::find(std::string_view key) const {
    auto it = values.find(std::string(key));
    return it == values.end() ? nullptr : &it->second;
}

// YAML scalars keep the spelling they had in the file, hence the three forms. An absent key is
// neither true nor false, so this is not the opposite of is_false.
bool SiteFrontMatter::is_true(std::string_view key) const {
    const std::string* value = find(key);
    return value != nullptr && (*value == "true" || *value == "True" || *value == "TRUE");
}

bool SiteFrontMatter::is_false(std::string_view key) const {
    const std::string* value = find(key);
    return value != nullptr && (*value == "false" || *value == "False" || *value == "FALSE");
}

SiteFrontMatter read_site_front_matter(std::string_view text) {
    SiteFrontMatter out;
    auto block = find_block(text);
    if (!block)
        return out;
    // Set before parsing, so a block whose content is refused still reports its format and a body
    // offset past the fences.
    out.format = block->format;
    std::string_view inner = text.substr(block->begin, block->end - block->begin);
    if (block->format == FrontMatterFormat::Toml)
        read_toml(inner, out);
    else
        read_yaml(inner, out);
    // Only bare line ends are skipped; a line holding spaces already counts as body.
    std::size_t body = block->after;
    while (body < text.size() && (text[body] == '\n' || text[body] == '\r'))
        ++body;
    out.body_offset = body;
    return out;
}

bool has_front_matter_key(std::string_view text, std::string_view key) {
    auto block = find_block(text);
    return block && find_key_line(text, *block, key).has_value();
}

std::string set_front_matter_value(std::string_view text, std::string_view key,
                                   std::string_view literal) {
    auto block = find_block(text);
    if (!block)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + key.size() + literal.size() + 8);
    // Everything up to and including the separator is kept, then come one space and the literal,
    // then the text from the old line's end on. Setting title to "B" in "---\ntitle: A\n---\n"
    // keeps bytes 0 to 9 and resumes at byte 12. Whatever followed the separator on that line is
    // replaced.
    if (auto line = find_key_line(text, *block, key)) {
        out.append(text.substr(0, line->value));
        out += ' ';
        out.append(literal);
        out.append(text.substr(line->end));
        return out;
    }
    const bool toml = block->format == FrontMatterFormat::Toml;
    // The block's end is where the closing fence line starts, so the new line becomes the last one
    // inside the block.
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
    auto block = find_block(text);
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
    // Invalid UTF-8 has been replaced by the dump above instead of throwing. The escape written
    // here contains no DEL itself, so searching again from the same position moves on and the loop
    // ends.
    for (std::size_t at = out.find('\x7f'); at != std::string::npos; at = out.find('\x7f', at))
        out.replace(at, 1, "\\u007F");
    return out;
}

} // namespace quill::state
