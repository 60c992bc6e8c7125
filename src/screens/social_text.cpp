#include "screens/social_text.hpp"

#include "screens/markdown.hpp"

#include <cmark-gfm.h>
#include <memory>
#include <string>
#include <vector>

namespace quill::screens {

using ui::el;

namespace {

struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
using Document = std::unique_ptr<cmark_node, NodeFree>;

Document parse(std::string_view markdown) {
    const auto lock = lock_markdown_parser();
    return Document(cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
}

std::string literal(cmark_node* n) {
    const char* l = cmark_node_get_literal(n);
    return l ? l : "";
}

// The address a link adds after its text; none when its text is the address already.
std::string link_suffix(cmark_node* link, const std::string& text) {
    const char* url = cmark_node_get_url(link);
    if (!url || !*url || text == url)
        return {};
    return std::string(" (") + url + ")";
}

std::string plain_inlines(cmark_node* parent) {
    std::string out;
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out += '\n';
            break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            out += literal(n);
            break;
        case CMARK_NODE_LINK: {
            const std::string text = plain_inlines(n);
            out += text + link_suffix(n, text);
            break;
        }
        default: // emphasis, strong, image (its alt text), anything else: its words
            out += plain_inlines(n);
        }
    }
    return out;
}

std::string item_marker(cmark_node* list, int index) {
    if (cmark_node_get_list_type(list) != CMARK_ORDERED_LIST)
        return "\u2022 ";
    return std::to_string(cmark_node_get_list_start(list) + index) + ". ";
}

std::string without_final_newline(std::string s) {
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

std::string plain_blocks(cmark_node* parent, const char* between);

std::string plain_block(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
        return plain_inlines(n);
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
        return without_final_newline(literal(n));
    case CMARK_NODE_THEMATIC_BREAK:
        return "\u2014\u2014\u2014";
    case CMARK_NODE_LIST: {
        std::string out;
        int index = 0;
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item)) {
            if (index > 0)
                out += '\n';
            out += item_marker(n, index++) + plain_blocks(item, "\n");
        }
        return out;
    }
    default: // a block quote, an item: their blocks
        return plain_blocks(n, "\n\n");
    }
}

std::string plain_blocks(cmark_node* parent, const char* between) {
    std::string out;
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
        if (!out.empty())
            out += between;
        out += plain_block(n);
    }
    return out;
}

std::vector<ui::Node> drawn_inlines(cmark_node* parent) {
    std::vector<ui::Node> out;
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out.push_back(el("br"));
            break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            out.push_back(ui::text(literal(n)));
            break;
        case CMARK_NODE_CODE:
            out.push_back(el("code", literal(n)));
            break;
        case CMARK_NODE_EMPH:
            out.push_back(el("em", drawn_inlines(n)));
            break;
        case CMARK_NODE_STRONG:
            out.push_back(el("strong", drawn_inlines(n)));
            break;
        case CMARK_NODE_LINK: {
            std::vector<ui::Node> shown = drawn_inlines(n);
            shown.push_back(ui::text(link_suffix(n, plain_inlines(n))));
            out.push_back(el("span", std::move(shown)));
            break;
        }
        default:
            out.push_back(el("span", drawn_inlines(n)));
        }
    }
    return out;
}

std::vector<ui::Node> drawn_blocks(cmark_node* parent) {
    std::vector<ui::Node> out;
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_PARAGRAPH:
            out.push_back(el("p", drawn_inlines(n)));
            break;
        case CMARK_NODE_HEADING:
            out.push_back(el("p", el("strong", drawn_inlines(n))));
            break;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            out.push_back(el("pre", without_final_newline(literal(n))));
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            out.push_back(el("hr"));
            break;
        case CMARK_NODE_LIST: {
            std::vector<ui::Node> items;
            for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item))
                items.push_back(el("li", drawn_blocks(item)));
            out.push_back(el(cmark_node_get_list_type(n) == CMARK_ORDERED_LIST ? "ol" : "ul",
                             std::move(items)));
            break;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            out.push_back(el("blockquote", drawn_blocks(n)));
            break;
        default:
            out.push_back(el("div", drawn_blocks(n)));
        }
    }
    return out;
}

} // namespace

std::string social_plain_text(std::string_view markdown) {
    const Document document = parse(markdown);
    return document ? plain_blocks(document.get(), "\n\n") : std::string(markdown);
}

ui::Node social_rendered(std::string_view markdown) {
    const Document document = parse(markdown);
    if (!document)
        return ui::text(std::string(markdown));
    return ui::fragment(drawn_blocks(document.get()));
}

} // namespace quill::screens
