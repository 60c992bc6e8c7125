#include "api/translation.hpp"

#include "api/blog_queue.hpp"
#include "api/generation.hpp"
#include "api/publication.hpp"
#include "api/site_posts.hpp"
#include "api/slug.hpp"
#include "base/text.hpp"
#include "state/draft_store.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"
#include "state/language_names.hpp"
#include "state/project_bounds.hpp"

#include <algorithm>
#include <array>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <memory>

namespace quill::api {

namespace {

constexpr std::string_view MARK_OPEN = "\u27e6";  // ⟦
constexpr std::string_view MARK_CLOSE = "\u27e7"; // ⟧
constexpr std::size_t DIGEST_SIZE = 8;

void register_extensions() {
    [[maybe_unused]] static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
}

using Document = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;

// The body parsed with the extensions whose blocks change how lines read (tables, footnotes).
Document parse(std::string_view body) {
    register_extensions();
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
        cmark_parser_new(CMARK_OPT_FOOTNOTES), cmark_parser_free);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), body.data(), body.size());
    return Document(cmark_parser_finish(parser.get()), cmark_node_free);
}

std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\n')
            starts.push_back(at + 1);
    return starts;
}

// The end of line `line` (0-based), its line end left out.
std::size_t line_end(std::string_view text, const std::vector<std::size_t>& starts,
                     std::size_t line) {
    if (line + 1 >= starts.size())
        return text.size();
    std::size_t end = starts[line + 1] - 1;
    if (end > starts[line] && text[end - 1] == '\r')
        --end;
    return end;
}

struct ParsedBlock {
    BodyBlock range;
    cmark_node* node;
    std::size_t first_line;
    std::size_t last_line;
};

std::vector<ParsedBlock> blocks_of(std::string_view body, const Document& document,
                                   const std::vector<std::size_t>& starts) {
    std::vector<ParsedBlock> out;
    if (!document)
        return out;
    for (cmark_node* node = cmark_node_first_child(document.get()); node != nullptr;
         node = cmark_node_next(node)) {
        const int first = cmark_node_get_start_line(node);
        int last = cmark_node_get_end_line(node);
        if (first < 1)
            continue;
        last = std::max(last, first);
        const auto first_line = static_cast<std::size_t>(first - 1);
        auto last_line = std::min(static_cast<std::size_t>(last - 1), starts.size() - 1);
        // A block's recorded end may take in the blank lines after it.
        while (last_line > first_line &&
               trim_unicode_space(std::string_view(body).substr(starts[last_line],
                                                                line_end(body, starts, last_line) -
                                                                    starts[last_line]))
                   .empty())
            --last_line;
        if (first_line >= starts.size())
            continue;
        out.push_back(
            {{starts[first_line], line_end(body, starts, last_line)}, node, first_line, last_line});
    }
    return out;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// [begin, end) of `text` without white space at either end.
BodyBlock trimmed(std::string_view text, std::size_t begin, std::size_t end) {
    while (begin < end && is_space(text[begin]))
        ++begin;
    while (end > begin && is_space(text[end - 1]))
        --end;
    return {begin, end};
}

// The end of the run of `c` starting at `at`.
std::size_t run_end(std::string_view text, std::size_t at, char c) {
    while (at < text.size() && text[at] == c)
        ++at;
    return at;
}

// Where the bracket or parenthesis opened just before `at` closes (just after it), or npos.
std::size_t closing(std::string_view text, std::size_t at, char open, char close) {
    int depth = 1;
    for (; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
            continue;
        }
        if (text[at] == '\n' && open == '(')
            return std::string_view::npos;
        if (text[at] == open)
            ++depth;
        else if (text[at] == close && --depth == 0)
            return at + 1;
    }
    return std::string_view::npos;
}

// The pieces of a run that are not text: code spans, link and image openers and targets,
// footnote references, HTML tags and autolinks, bare URLs, template tags.
std::vector<BodyBlock> kept_ranges(std::string_view text) {
    std::vector<BodyBlock> kept;
    std::vector<std::size_t> openers;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\\') {
            at += 2;
            continue;
        }
        if (c == '`') {
            const std::size_t open_end = run_end(text, at, '`');
            const std::string_view fence = text.substr(at, open_end - at);
            std::size_t close = text.find(fence, open_end);
            while (close != std::string_view::npos &&
                   run_end(text, close, '`') != close + fence.size())
                close = text.find(fence, run_end(text, close, '`'));
            if (close == std::string_view::npos) {
                at = open_end;
                continue;
            }
            kept.push_back({at, close + fence.size()});
            at = close + fence.size();
            continue;
        }
        if ((c == '{' && at + 1 < text.size() && (text[at + 1] == '{' || text[at + 1] == '%'))) {
            const std::string_view end_mark = text[at + 1] == '{' ? "}}" : "%}";
            const std::size_t close = text.find(end_mark, at + 2);
            if (close != std::string_view::npos) {
                kept.push_back({at, close + 2});
                at = close + 2;
                continue;
            }
        }
        if (c == '<' && at + 1 < text.size() &&
            (std::isalpha(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '/' ||
             text[at + 1] == '!')) {
            const std::size_t close = text.find('>', at + 1);
            if (close != std::string_view::npos) {
                kept.push_back({at, close + 1});
                at = close + 1;
                continue;
            }
        }
        if (text.substr(at).starts_with("http://") || text.substr(at).starts_with("https://")) {
            std::size_t end = at;
            while (end < text.size() && !is_space(text[end]) && text[end] != ')' &&
                   text[end] != ']')
                ++end;
            kept.push_back({at, end});
            at = end;
            continue;
        }
        if (c == '[' && text.substr(at).starts_with("[^")) {
            const std::size_t close = text.find(']', at);
            if (close != std::string_view::npos) {
                kept.push_back({at, close + 1});
                at = close + 1;
                continue;
            }
        }
        if (c == '!' && at + 1 < text.size() && text[at + 1] == '[') {
            openers.push_back(at);
            at += 2;
            continue;
        }
        if (c == '[') {
            openers.push_back(at);
            ++at;
            continue;
        }
        if (c == ']' && !openers.empty()) {
            const std::size_t opener = openers.back();
            openers.pop_back();
            const char next = at + 1 < text.size() ? text[at + 1] : '\0';
            const std::size_t close = next == '('   ? closing(text, at + 2, '(', ')')
                                      : next == '[' ? closing(text, at + 2, '[', ']')
                                                    : std::string_view::npos;
            if (close != std::string_view::npos) {
                const std::size_t opener_end = opener + (text[opener] == '!' ? 2 : 1);
                // Kept ranges inside the link text stay; the opener goes before them.
                auto place = std::ranges::find_if(
                    kept, [&](const BodyBlock& each) { return each.begin > opener; });
                kept.insert(place, BodyBlock{opener, opener_end});
                kept.push_back({at, close});
                at = close;
                continue;
            }
        }
        ++at;
    }
    std::ranges::sort(kept, {}, &BodyBlock::begin);
    return kept;
}

std::string mark(std::size_t n) {
    return std::string(MARK_OPEN) + std::to_string(n) + std::string(MARK_CLOSE);
}

TextPiece piece_of(std::string_view text, bool single_line) {
    TextPiece piece;
    piece.single_line = single_line;
    std::size_t at = 0;
    for (const BodyBlock& range : kept_ranges(text)) {
        piece.masked.append(text.substr(at, range.begin - at));
        piece.kept.emplace_back(text.substr(range.begin, range.end - range.begin));
        piece.masked += mark(piece.kept.size());
        at = range.end;
    }
    piece.masked.append(text.substr(at));
    return piece;
}

// Whether a piece holds words to translate, not only kept pieces and punctuation.
bool has_words(const TextPiece& piece) {
    const std::string_view rest = piece.masked;
    std::string plain;
    for (std::size_t at = 0; at < rest.size();) {
        if (rest.substr(at).starts_with(MARK_OPEN)) {
            const std::size_t close = rest.find(MARK_CLOSE, at);
            at = close == std::string_view::npos ? rest.size() : close + MARK_CLOSE.size();
            continue;
        }
        plain += rest[at++];
    }
    return std::ranges::any_of(plain, [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
}

// The line's structural start: indentation, quote marks, list markers, task boxes, footnote
// labels.
std::size_t line_prefix(std::string_view line) {
    std::size_t at = 0;
    for (bool more = true; more;) {
        more = false;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at < line.size() && line[at] == '>') {
            ++at;
            more = true;
            continue;
        }
        if (at + 1 < line.size() && (line[at] == '-' || line[at] == '*' || line[at] == '+') &&
            (line[at + 1] == ' ' || line[at + 1] == '\t')) {
            at += 2;
            more = true;
            continue;
        }
        std::size_t digits = at;
        while (digits < line.size() && digits - at < 9 &&
               std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits > at && digits + 1 < line.size() &&
            (line[digits] == '.' || line[digits] == ')') &&
            (line[digits + 1] == ' ' || line[digits + 1] == '\t')) {
            at = digits + 2;
            more = true;
            continue;
        }
        if (line.substr(at).starts_with("[ ] ") || line.substr(at).starts_with("[x] ") ||
            line.substr(at).starts_with("[X] ")) {
            at += 4;
            more = true;
            continue;
        }
        if (line.substr(at).starts_with("[^")) {
            const std::size_t close = line.find("]:", at);
            if (close != std::string_view::npos) {
                at = close + 2;
                more = true;
            }
        }
    }
    return at;
}

// The lines of code and HTML inside a container block, which are never translated.
void literal_lines(cmark_node* node, std::vector<bool>& literal, std::size_t offset) {
    for (cmark_node* child = cmark_node_first_child(node); child != nullptr;
         child = cmark_node_next(child)) {
        const cmark_node_type type = cmark_node_get_type(child);
        if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK) {
            const int first = cmark_node_get_start_line(child);
            const int last = std::max(cmark_node_get_end_line(child), first);
            for (int line = first; line <= last; ++line)
                if (line >= 1 && static_cast<std::size_t>(line - 1) >= offset &&
                    static_cast<std::size_t>(line - 1) - offset < literal.size())
                    literal[static_cast<std::size_t>(line - 1) - offset] = true;
        } else if (cmark_node_first_child(child) != nullptr && type != CMARK_NODE_PARAGRAPH &&
                   type != CMARK_NODE_HEADING) {
            literal_lines(child, literal, offset);
        }
    }
}

void add_run(TranslationSource& out, std::string_view body, BodyBlock run, bool single_line) {
    run = trimmed(body, run.begin, run.end);
    if (run.begin >= run.end)
        return;
    TextPiece piece = piece_of(body.substr(run.begin, run.end - run.begin), single_line);
    if (!has_words(piece))
        return;
    out.pieces.push_back(std::move(piece));
    out.ranges.push_back(run);
}

void add_block_runs(TranslationSource& out, std::string_view body,
                    const std::vector<std::size_t>& starts, const ParsedBlock& block) {
    const cmark_node_type type = cmark_node_get_type(block.node);
    auto line_range = [&](std::size_t line) {
        return BodyBlock{starts[line], line_end(body, starts, line)};
    };
    if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK ||
        type == CMARK_NODE_THEMATIC_BREAK)
        return;
    if (type == CMARK_NODE_PARAGRAPH) {
        add_run(out, body, block.range, false);
        return;
    }
    if (type == CMARK_NODE_HEADING) {
        const BodyBlock first = line_range(block.first_line);
        const std::string_view line = body.substr(first.begin, first.end - first.begin);
        std::size_t at = 0;
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at < line.size() && line[at] == '#') {
            at = run_end(line, at, '#');
            std::size_t end = line.size();
            while (end > at && is_space(line[end - 1]))
                --end;
            const std::size_t hashes = line.find_last_not_of('#', end - 1);
            if (hashes != std::string_view::npos && hashes + 1 < end && hashes >= at &&
                (line[hashes] == ' ' || line[hashes] == '\t'))
                end = hashes;
            add_run(out, body, {first.begin + at, first.begin + end}, true);
        } else if (block.last_line > block.first_line) {
            // A Setext heading: its underline stays.
            add_run(out, body, {first.begin, line_end(body, starts, block.last_line - 1)}, false);
        }
        return;
    }
    std::vector<bool> literal(block.last_line - block.first_line + 1, false);
    literal_lines(block.node, literal, block.first_line);
    const bool table = std::string_view(cmark_node_get_type_string(block.node)) == "table";
    for (std::size_t line = block.first_line; line <= block.last_line; ++line) {
        if (literal[line - block.first_line])
            continue;
        const BodyBlock range = line_range(line);
        const std::string_view text = body.substr(range.begin, range.end - range.begin);
        if (table) {
            if (line == block.first_line + 1)
                continue; // the delimiter row
            std::size_t cell = 0;
            bool in_code = false;
            for (std::size_t at = 0; at <= text.size(); ++at) {
                if (at < text.size() && text[at] == '\\') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '`')
                    in_code = !in_code;
                if (at == text.size() || (text[at] == '|' && !in_code)) {
                    add_run(out, body, {range.begin + cell, range.begin + at}, true);
                    cell = at + 1;
                }
            }
            continue;
        }
        add_run(out, body, {range.begin + line_prefix(text), range.end}, true);
    }
}

} // namespace

std::vector<BodyBlock> top_level_blocks(std::string_view body) {
    const Document document = parse(body);
    const std::vector<std::size_t> starts = line_starts(body);
    std::vector<BodyBlock> out;
    for (const ParsedBlock& block : blocks_of(body, document, starts))
        out.push_back(block.range);
    return out;
}

std::string block_fingerprint(std::string_view body) {
    std::string out;
    for (const BodyBlock& block : top_level_blocks(body)) {
        if (!out.empty())
            out += ' ';
        out += state::text_digest(body.substr(block.begin, block.end - block.begin))
                   .substr(0, DIGEST_SIZE);
    }
    return out;
}

TranslationSource translation_source(std::string_view title, std::string_view description,
                                     std::string_view body) {
    const std::vector<BodyBlock> all = top_level_blocks(body);
    return translation_source(title, description, body, all);
}

TranslationSource translation_source(std::string_view title, std::string_view description,
                                     std::string_view body, const std::vector<BodyBlock>& only) {
    TranslationSource out;
    out.body = std::string(body);
    out.pieces.push_back(piece_of(trim_unicode_space(title), true));
    out.pieces.push_back(piece_of(trim_unicode_space(description), true));
    const Document document = parse(body);
    const std::vector<std::size_t> starts = line_starts(body);
    for (const ParsedBlock& block : blocks_of(body, document, starts))
        if (std::ranges::find(only, block.range) != only.end())
            add_block_runs(out, out.body, starts, block);
    return out;
}

std::string translation_system_prompt(std::string_view project_prompt,
                                      std::string_view target_lang) {
    return post_system_prompt(project_prompt, target_lang);
}

std::string translation_user_prompt(const TranslationSource& source, std::string_view source_lang,
                                    std::string_view target_lang) {
    auto name = [](std::string_view lang) {
        return state::is_language_code(lang) ? state::language_name(lang) : std::string(lang);
    };
    std::string out = "Translate each numbered segment below from " + name(source_lang) + " to " +
                      name(target_lang) +
                      ". Reply with every segment in the same order, each after its own line "
                      "\"<<<n>>>\", and nothing else. Marks such as \u27e61\u27e7 stand for code, "
                      "links and markup: keep each one exactly once, where it belongs in the "
                      "translated sentence, and never change them. Keep the Markdown emphasis.\n";
    for (std::size_t n = 0; n < source.pieces.size(); ++n) {
        if (source.pieces[n].masked.empty())
            continue;
        out += "\n<<<" + std::to_string(n + 1) + ">>>\n";
        out += source.pieces[n].masked;
        out += '\n';
    }
    return out;
}

namespace {

// The reply's pieces by number (from 1); none where a piece is missing.
struct ReplyPieces {
    std::vector<std::optional<std::string>> text;
    std::string problem;
};

ReplyPieces split_reply(std::string_view reply, std::size_t count) {
    ReplyPieces out;
    out.text.resize(count);
    std::size_t current = 0; // 1-based; 0 before the first mark
    std::string body;
    auto finish = [&] {
        if (current == 0)
            return;
        if (out.text[current - 1])
            out.problem = "segment " + std::to_string(current) + " came twice";
        out.text[current - 1] = std::string(trim_unicode_space(body));
    };
    std::size_t at = 0;
    while (at <= reply.size()) {
        std::size_t end = reply.find('\n', at);
        if (end == std::string_view::npos)
            end = reply.size();
        const std::string_view line = trim_unicode_space(reply.substr(at, end - at));
        std::size_t number = 0;
        if (line.starts_with("<<<") && line.ends_with(">>>") && line.size() > 6) {
            const std::string_view digits = line.substr(3, line.size() - 6);
            if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
                digits.size() < 6)
                number = std::stoul(std::string(digits));
        }
        if (number >= 1 && number <= count) {
            finish();
            current = number;
            body.clear();
        } else if (current != 0) {
            body.append(reply.substr(at, end - at));
            body += '\n';
        }
        at = end + 1;
    }
    finish();
    return out;
}

// The piece's reply with its marks put back; fails when a mark is missing, repeated or unknown.
Result<std::string> unmask(const TextPiece& piece, std::string_view reply, bool partial) {
    std::string out;
    std::vector<int> seen(piece.kept.size(), 0);
    for (std::size_t at = 0; at < reply.size();) {
        if (reply.substr(at).starts_with(MARK_OPEN)) {
            const std::size_t close = reply.find(MARK_CLOSE, at);
            const std::string_view digits =
                close == std::string_view::npos
                    ? std::string_view()
                    : reply.substr(at + MARK_OPEN.size(), close - at - MARK_OPEN.size());
            std::size_t n = 0;
            if (!digits.empty() && digits.size() < 6 &&
                std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
                n = std::stoul(std::string(digits));
            if (n >= 1 && n <= piece.kept.size()) {
                ++seen[n - 1];
                out += piece.kept[n - 1];
                at = close + MARK_CLOSE.size();
                continue;
            }
            if (!partial)
                return fail(std::string("an unknown mark"));
            // A mark still arriving is not shown.
            if (close == std::string_view::npos)
                break;
            at = close + MARK_CLOSE.size();
            continue;
        }
        out += reply[at++];
    }
    if (!partial)
        for (std::size_t n = 0; n < seen.size(); ++n)
            if (seen[n] != 1)
                return fail(mark(n + 1) + (seen[n] == 0 ? " is missing" : " came twice"));
    if (piece.single_line)
        std::ranges::replace(out, '\n', ' ');
    else
        // A blank line would cut the block in two.
        for (std::size_t blank = out.find("\n\n"); blank != std::string::npos;
             blank = out.find("\n\n", blank))
            out.erase(blank, 1);
    return out;
}

struct AppliedPieces {
    std::vector<std::string> text; // per piece, the source's own where the reply had none
};

Result<AppliedPieces> applied_pieces(const TranslationSource& source, std::string_view reply,
                                     bool partial) {
    const ReplyPieces pieces = split_reply(reply, source.pieces.size());
    if (!partial && !pieces.problem.empty())
        return fail("The translation's reply is not in the form asked for: " + pieces.problem +
                    ". Nothing was written.");
    AppliedPieces out;
    for (std::size_t n = 0; n < source.pieces.size(); ++n) {
        const TextPiece& piece = source.pieces[n];
        std::string original = piece.masked;
        if (piece.masked.empty() || (partial && !pieces.text[n])) {
            auto restored = unmask(piece, piece.masked, true);
            out.text.push_back(restored ? *restored : std::move(original));
            continue;
        }
        if (!pieces.text[n])
            return fail("The translation's reply has no segment " + std::to_string(n + 1) +
                        ". Nothing was written.");
        auto restored = unmask(piece, *pieces.text[n], false);
        // A piece still arriving, or cut, keeps the source's text until it comes whole.
        if (!restored && partial) {
            auto own = unmask(piece, piece.masked, true);
            out.text.push_back(own ? std::move(*own) : std::move(original));
            continue;
        }
        if (!restored)
            return fail("The translation's reply broke the marks of segment " +
                        std::to_string(n + 1) + " (" + restored.error().message +
                        "). Nothing was written.");
        out.text.push_back(std::move(*restored));
    }
    return out;
}

// body[from, to) with the runs inside it replaced by their translation.
std::string rebuilt(const TranslationSource& source, const AppliedPieces& applied, std::size_t from,
                    std::size_t to) {
    std::string out;
    std::size_t at = from;
    for (std::size_t n = 0; n < source.ranges.size(); ++n) {
        const BodyBlock& range = source.ranges[n];
        if (range.begin < from || range.end > to)
            continue;
        out.append(source.body, at, range.begin - at);
        out += applied.text[n + 2];
        at = range.end;
    }
    out.append(source.body, at, to - at);
    return out;
}

} // namespace

Result<Translated> apply_translation(const TranslationSource& source, std::string_view reply,
                                     bool partial) {
    const AppliedPieces applied = TRY(applied_pieces(source, reply, partial));
    return Translated{applied.text[0], applied.text[1],
                      rebuilt(source, applied, 0, source.body.size())};
}

std::string translation_link(const state::Post& source) {
    return source.lang + ":" + source.file_name;
}

namespace {

std::string fingerprint_of(const state::Post& source) {
    return block_fingerprint(source.body());
}

} // namespace

std::string translation_text(const state::ProjectConfig& config, const state::Post& source,
                             std::string_view target_lang, const Translated& translated) {
    namespace key = state::front_matter_key;
    const std::string_view front = std::string_view(source.content).substr(0, source.body_offset);
    std::string text(front);
    if (config.kind().posts == state::PostFiles::StatusFolders) {
        const std::array<state::FrontMatterRewrite, 4> rewrites{{
            {key::TITLE, translated.title},
            {key::DESCRIPTION, translated.description},
            {key::LANG, target_lang},
            {key::STATUS, state::DRAFT_STATUS},
        }};
        text = state::rewrite_front_matter(text, rewrites);
        text = state::remove_front_matter_line(text, key::PUBLISH_AT,
                                               state::yaml_quoted(source.scheduled));
        text = state::set_front_matter_value(text, key::TRANSLATION_OF,
                                             state::yaml_quoted(translation_link(source)));
        text = state::set_front_matter_value(text, key::SOURCE_BLOCKS,
                                             state::yaml_quoted(fingerprint_of(source)));
        if (text.empty())
            text = state::write_front_matter(std::array<state::FrontMatterField, 2>{
                {{key::TITLE, translated.title}, {key::LANG, target_lang}}});
    } else {
        const state::SiteRules& rules = *config.site;
        const auto format = state::read_site_front_matter(text).format.value_or(rules.front_matter);
        auto quoted = [&](std::string_view value) { return state::quoted_scalar(format, value); };
        if (text.empty()) {
            text =
                site_draft_text(rules, translated.title, translated.description,
                                source.date.empty() ? today_local() : source.date, target_lang, "");
        } else {
            text = state::set_front_matter_value(text, key::TITLE, quoted(translated.title));
            if (state::has_front_matter_key(text, key::DESCRIPTION) ||
                !translated.description.empty())
                text = state::set_front_matter_value(text, key::DESCRIPTION,
                                                     quoted(translated.description));
            if (rules.languages_by == state::LanguageRule::FrontMatter) {
                const char* lang_key = state::has_front_matter_key(text, "language") &&
                                               !state::has_front_matter_key(text, "lang")
                                           ? "language"
                                           : "lang";
                text = state::set_front_matter_value(text, lang_key, quoted(target_lang));
            }
            text = mark_site_draft(rules, text);
        }
        text = state::set_front_matter_value(text, key::TRANSLATION_OF,
                                             quoted(translation_link(source)));
        text =
            state::set_front_matter_value(text, key::SOURCE_BLOCKS, quoted(fingerprint_of(source)));
    }
    text += translated.body;
    return text;
}

namespace {

// The post's slug in a generator's blog: its bundle's folder or its name, without extension,
// language suffix or date.
std::string site_slug(const state::Post& source) {
    std::string_view name = source.file_name;
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string_view stem = name.substr(0, name.find('.'));
    if (stem == "index" || stem == "_index") {
        std::string_view folder = std::string_view(source.file_name);
        folder = folder.substr(0, folder.rfind('/'));
        stem =
            folder.substr(folder.rfind('/') == std::string_view::npos ? 0 : folder.rfind('/') + 1);
    }
    if (state::begins_with_dated_name(stem) && stem.size() > 11)
        stem.remove_prefix(11);
    return std::string(stem);
}

} // namespace

Result<std::string> translation_file(const state::ProjectConfig& config, const state::Post& source,
                                     std::string_view target_lang,
                                     std::string_view translated_title) {
    TRY(check_lang_code(target_lang));
    if (config.kind().posts == state::PostFiles::StatusFolders)
        return slugify(translated_title) + ".md";
    if (config.site->languages_by == state::LanguageRule::FileSuffix) {
        // Beside the source, its name with the other language's suffix ("x.fr.md" → "x.en.md").
        const std::string_view file = source.file_name;
        const std::size_t slash = file.rfind('/');
        const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
        const std::size_t dot = file.find('.', name_at);
        if (dot == std::string_view::npos)
            return fail(std::string("This post's file name has no extension."));
        const std::size_t ext = file.rfind('.');
        std::string out(file.substr(0, dot));
        if (target_lang != config.site->language)
            out.append(".").append(target_lang);
        out.append(file.substr(ext));
        return out;
    }
    // Languages in one folder told apart by a key need names of their own.
    const bool shared = config.site->languages_by == state::LanguageRule::FrontMatter ||
                        config.site->languages_by == state::LanguageRule::Single;
    return site_draft_file(config, target_lang,
                           shared ? slugify(translated_title) : site_slug(source));
}

Result<std::string> save_translation(std::string_view project_folder,
                                     const state::ProjectConfig& config, const state::Post& source,
                                     std::string_view target_lang, const Translated& translated) {
    const std::string file = TRY(translation_file(config, source, target_lang, translated.title));
    const std::filesystem::path path =
        config.kind().posts == state::PostFiles::StatusFolders
            ? config.resolve_paths(project_folder, target_lang).first / file
            : std::filesystem::path(project_folder) / file;
    const state::ProjectBounds bounds(project_folder, config);
    TRY(make_directories(bounds, path.parent_path()));
    TRY(state::write_inside(bounds, path, translation_text(config, source, target_lang, translated),
                            state::Existing::Refuse));
    return path.string();
}

const state::Post* translation_source_post(const state::ProjectPosts& posts,
                                           const state::Post& translation) {
    const std::string_view link = translation.translation_of;
    const std::size_t colon = link.find(':');
    if (colon == std::string_view::npos)
        return nullptr;
    const std::string_view lang = link.substr(0, colon);
    const std::string_view file = link.substr(colon + 1);
    for (state::Section section : {state::Section::Queue, state::Section::Published})
        for (const state::Post& post : state::blog_list(posts, lang, section))
            if (post.file_name == file)
                return &post;
    return nullptr;
}

std::vector<const state::Post*> translations_of(const state::ProjectPosts& posts,
                                                const state::Post& source) {
    const std::string link = translation_link(source);
    std::vector<const state::Post*> out;
    for (const state::LanguagePosts& lang : posts.langs)
        for (const auto* list : {&lang.queue, &lang.published})
            for (const state::Post& post : *list)
                if (post.translation_of == link)
                    out.push_back(&post);
    return out;
}

bool source_changed(const state::Post& translation, const state::Post& source) {
    return !translation.source_blocks.empty() &&
           block_fingerprint(source.body()) != translation.source_blocks;
}

namespace {

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

} // namespace

Result<TranslationUpdate> plan_update(std::string_view translation_text,
                                      std::string_view recorded_fingerprint,
                                      std::string_view source_body) {
    TranslationUpdate out;
    out.translation_text = std::string(translation_text);
    const state::FrontMatterSplit split = state::split_front_matter(out.translation_text);
    out.translation_body =
        static_cast<std::size_t>(split.body.data() - out.translation_text.data());
    out.translation_blocks = top_level_blocks(split.body);
    const std::vector<std::string> old_digests = words_of(recorded_fingerprint);
    if (old_digests.size() != out.translation_blocks.size())
        return fail(std::string("The translation no longer has the blocks it was made with; "
                                "translate the post again."));
    out.source_blocks = top_level_blocks(source_body);
    out.source_fingerprint = block_fingerprint(source_body);
    const std::vector<std::string> new_digests = words_of(out.source_fingerprint);

    // The longest run of blocks in common, in order: those keep the translation's own text.
    const std::size_t rows = old_digests.size(), cols = new_digests.size();
    std::vector<std::vector<std::size_t>> common(rows + 1, std::vector<std::size_t>(cols + 1, 0));
    for (std::size_t i = rows; i-- > 0;)
        for (std::size_t j = cols; j-- > 0;)
            common[i][j] = old_digests[i] == new_digests[j]
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<BodyBlock> changed;
    for (std::size_t i = 0, j = 0; i < rows || j < cols;) {
        if (i < rows && j < cols && old_digests[i] == new_digests[j]) {
            out.parts.push_back({false, i});
            ++i, ++j;
        } else if (j < cols && (i == rows || common[i][j + 1] >= common[i + 1][j])) {
            out.parts.push_back({true, j});
            changed.push_back(out.source_blocks[j]);
            ++j;
        } else {
            ++i; // gone from the source
        }
    }
    out.changed = translation_source("", "", source_body, changed);
    return out;
}

Result<std::string> apply_update(const TranslationUpdate& update, std::string_view reply) {
    const AppliedPieces applied = TRY(applied_pieces(update.changed, reply, false));
    const std::string_view text = update.translation_text;
    const std::string_view body = text.substr(update.translation_body);
    const std::string_view source = update.changed.body;
    const auto& mine = update.translation_blocks;
    const auto& theirs = update.source_blocks;

    // Each block is followed by the white space that followed it where it came from.
    auto gap_after = [](std::string_view of, const std::vector<BodyBlock>& blocks, std::size_t n) {
        const std::size_t end = n + 1 < blocks.size() ? blocks[n + 1].begin : of.size();
        return of.substr(blocks[n].end, end - blocks[n].end);
    };
    std::string out_body(body.substr(0, mine.empty() ? 0 : mine.front().begin));
    for (std::size_t k = 0; k < update.parts.size(); ++k) {
        const auto& part = update.parts[k];
        const bool last = k + 1 == update.parts.size();
        if (part.from_source) {
            const BodyBlock& block = theirs[part.block];
            out_body += rebuilt(update.changed, applied, block.begin, block.end);
            out_body += last && !mine.empty() ? gap_after(body, mine, mine.size() - 1)
                                              : gap_after(source, theirs, part.block);
        } else {
            const BodyBlock& block = mine[part.block];
            out_body.append(body.substr(block.begin, block.end - block.begin));
            out_body +=
                last ? gap_after(body, mine, mine.size() - 1) : gap_after(body, mine, part.block);
        }
    }
    std::string front(text.substr(0, update.translation_body));
    const auto format =
        state::read_site_front_matter(text).format.value_or(state::FrontMatterFormat::Yaml);
    front = state::set_front_matter_value(front, state::front_matter_key::SOURCE_BLOCKS,
                                          state::quoted_scalar(format, update.source_fingerprint));
    return front + out_body;
}

async::Task<Result<LlmReply>> translate_text(std::string api_key, state::LlmProvider provider,
                                             std::string system, std::string user,
                                             TextSink on_text) {
    return call_llm(provider, system, user, api_key, std::move(on_text));
}

} // namespace quill::api
