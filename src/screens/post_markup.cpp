#include "screens/post_markup.hpp"

#include <array>
#include <glib.h>

namespace quill::screens {

namespace {

bool is_tag_end(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

// Where a tag named `name` starts in `html` at or after `from` (the HTML tokenizer's view: any
// case, ended by white space, "/" or ">").
size_t find_tag(std::string_view html, std::string_view name, size_t from) {
    for (size_t at = html.find('<', from); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        const size_t end = at + 1 + name.size();
        if (end <= html.size() &&
            g_ascii_strncasecmp(html.data() + at + 1, name.data(), name.size()) == 0 &&
            (end == html.size() || is_tag_end(html[end])))
            return at;
    }
    return std::string_view::npos;
}

// Just past the ">" that closes the tag starting at `at` (or the end of `html`).
size_t past_tag(std::string_view html, size_t at) {
    const size_t close = html.find('>', at);
    return close == std::string_view::npos ? html.size() : close + 1;
}

bool is_hex(char c) {
    return g_ascii_isxdigit(c) != 0;
}

bool is_ident_char(unsigned char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c >= 0x80;
}

// The identifier at `at` with its escapes read ("h\6f st" is "host"), lower-cased.
std::string read_ident(std::string_view css, size_t at) {
    std::string out;
    while (at < css.size()) {
        const unsigned char c = css[at];
        if (c == '\\' && at + 1 < css.size() && css[at + 1] != '\n') {
            ++at;
            if (is_hex(css[at])) {
                unsigned code = 0;
                size_t digits = 0;
                while (at < css.size() && digits < 6 && is_hex(css[at])) {
                    code = code * 16 + static_cast<unsigned>(g_ascii_xdigit_value(css[at]));
                    ++at;
                    ++digits;
                }
                if (at < css.size() && g_ascii_isspace(css[at]))
                    ++at;
                out += code < 0x80 ? g_ascii_tolower(static_cast<char>(code)) : '?';
            } else {
                out += g_ascii_tolower(css[at]);
                ++at;
            }
        } else if (is_ident_char(c)) {
            out += g_ascii_tolower(static_cast<char>(c));
            ++at;
        } else {
            break;
        }
    }
    return out;
}

// Whether `css` may name the shadow root's host: some ":" followed, past any comments, by
// "host…" or "part". Colons inside strings count too; a style is dropped rather than read wrong.
bool reaches_host(std::string_view css) {
    for (size_t colon = css.find(':'); colon != std::string_view::npos;
         colon = css.find(':', colon + 1)) {
        size_t at = colon + 1;
        while (css.substr(at, 2) == "/*") {
            const size_t end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 2;
        }
        const std::string name = read_ident(css, at);
        if (name.starts_with("host") || name.starts_with("part"))
            return true;
    }
    return false;
}

// Inside SVG and MathML a style's text is markup: character references, comments and elements
// would change what the CSS parser reads.
bool read_as_markup(std::string_view css) {
    for (size_t i = 0; i < css.size(); ++i) {
        if (css[i] == '<')
            return true;
        if (css[i] == '&' && i + 1 < css.size() &&
            (css[i + 1] == '#' || g_ascii_isalpha(css[i + 1])))
            return true;
    }
    return false;
}

std::string without_links(std::string_view html) {
    std::string out;
    size_t from = 0;
    for (size_t at = find_tag(html, "link", 0); at != std::string_view::npos;
         at = find_tag(html, "link", from)) {
        out.append(html.substr(from, at - from));
        out += ' ';
        from = past_tag(html, at);
    }
    out.append(html.substr(from));
    return out;
}

std::string without_reaching_styles(std::string_view html) {
    std::string out;
    size_t from = 0;
    size_t at = find_tag(html, "style", 0);
    while (at != std::string_view::npos) {
        // The style's attributes are read with its text: a mistake there can only drop it.
        const size_t text = at + 1 + std::string_view("style").size();
        const size_t close = find_tag(html, "/style", text);
        const size_t end = close == std::string_view::npos ? html.size() : past_tag(html, close);
        const std::string_view css =
            html.substr(text, (close == std::string_view::npos ? html.size() : close) - text);
        if (reaches_host(css) || read_as_markup(css)) {
            out.append(html.substr(from, at - from));
            out += ' ';
            from = end;
        }
        at = end < html.size() ? find_tag(html, "style", end) : std::string_view::npos;
    }
    out.append(html.substr(from));
    return out;
}

} // namespace

std::string confine_post_markup(std::string_view html) {
    // Links first: a style found afterwards is the one the page will read.
    return without_reaching_styles(without_links(html));
}

} // namespace quill::screens
