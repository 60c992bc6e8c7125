#include "screens/markdown.hpp"

#include "base/text.hpp"
#include "state/front_matter.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"

#include <algorithm>
#include <array>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quill::screens {

namespace {

// Raw HTML passes through, and no other option: no smart punctuation or tag filter; footnotes
// only when asked for.
constexpr int OPTIONS = CMARK_OPT_UNSAFE;
// Nothing else: no autolinks of bare URLs; task lists only when asked for.
constexpr std::array EXTENSIONS = {"table", "strikethrough"};

// cmark-gfm allocates every node, string and table-cell attempt on its own and frees each one:
// on a long post that was a third of the render. A bump arena, emptied after each render and
// kept for the next, makes both nearly free.
class Arena {
  public:
    void* allocate(std::size_t size) {
        if (const std::size_t kind = round_up(size) / ALIGN; kind < FREED_KINDS && freed_[kind]) {
            void* p = std::exchange(freed_[kind], *static_cast<void**>(freed_[kind]));
            set_size(p, size);
            return p;
        }
        const std::size_t need = HEADER + round_up(size);
        if (blocks_.empty() || used_ + need > blocks_[current_].size)
            next_block(need);
        std::byte* start = blocks_[current_].data.get() + used_;
        std::memcpy(start, &size, sizeof size);
        last_ = start + HEADER;
        used_ += need;
        return last_;
    }

    void* reallocate(void* old, std::size_t size) {
        if (old == nullptr)
            return allocate(size);
        const std::size_t old_size = size_of(old);
        // A growing buffer is usually the newest allocation: it grows where it is.
        if (old == last_) {
            const std::size_t start = used_ - HEADER - round_up(old_size);
            if (start + HEADER + round_up(size) <= blocks_[current_].size) {
                used_ = start + HEADER + round_up(size);
                std::memcpy(blocks_[current_].data.get() + start, &size, sizeof size);
                return old;
            }
        }
        void* moved = allocate(size);
        std::memcpy(moved, old, std::min(old_size, size));
        return moved;
    }

    // Small blocks come back for the next allocation of their size: cmark-gfm frees as much as
    // it keeps, and memory used again is still in the cache.
    void release(void* p) {
        if (p == nullptr)
            return;
        // An empty block has no room for the link.
        if (const std::size_t kind = round_up(size_of(p)) / ALIGN; kind > 0 && kind < FREED_KINDS) {
            *static_cast<void**>(p) = freed_[kind];
            freed_[kind] = p;
        }
    }

    // Everything allocated so far is gone; the blocks stay for the next render, up to a bound so
    // that one huge post does not keep its memory for good.
    void reset() {
        std::size_t keep = 0;
        for (std::size_t kept = 0; keep < blocks_.size(); kept += blocks_[keep++].size)
            if (keep > 0 && kept + blocks_[keep].size > KEPT_BYTES)
                break;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(keep), blocks_.end());
        current_ = 0;
        used_ = 0;
        last_ = nullptr;
        freed_.fill(nullptr);
    }

  private:
    static constexpr std::size_t ALIGN = alignof(std::max_align_t);
    static constexpr std::size_t HEADER = ALIGN;
    static constexpr std::size_t BLOCK_BYTES = 1 << 20;
    // A 100 KB post takes about 2.5 MB.
    static constexpr std::size_t KEPT_BYTES = 4 << 20;
    static constexpr std::size_t FREED_KINDS = 32;

    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };

    static std::size_t round_up(std::size_t size) { return (size + ALIGN - 1) & ~(ALIGN - 1); }

    static std::size_t size_of(void* p) {
        std::size_t size = 0;
        std::memcpy(&size, static_cast<std::byte*>(p) - HEADER, sizeof size);
        return size;
    }

    static void set_size(void* p, std::size_t size) {
        std::memcpy(static_cast<std::byte*>(p) - HEADER, &size, sizeof size);
    }

    void next_block(std::size_t need) {
        const std::size_t next = blocks_.empty() ? 0 : current_ + 1;
        if (next == blocks_.size() || blocks_[next].size < need) {
            const std::size_t size = std::max(BLOCK_BYTES, need);
            blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(next),
                           Block{std::make_unique_for_overwrite<std::byte[]>(size), size});
        }
        current_ = next;
        used_ = 0;
    }

    std::vector<Block> blocks_;
    std::size_t current_ = 0;
    std::size_t used_ = 0;
    void* last_ = nullptr;
    std::array<void*, FREED_KINDS> freed_{};
};

// cmark_mem's functions take no context, so the arena they use is the calling thread's.
thread_local Arena arena;

void* arena_calloc(std::size_t count, std::size_t size) {
    void* p = arena.allocate(count * size);
    std::memset(p, 0, count * size);
    return p;
}
void* arena_realloc(void* p, std::size_t size) {
    return arena.reallocate(p, size);
}
void arena_free(void* p) {
    arena.release(p);
}

cmark_mem ARENA_MEM = {arena_calloc, arena_realloc, arena_free};

// cmark-gfm writes a reference to U+FFFE or U+FFFF ("&#xFFFF;") as the one byte 0xFE or 0xFF, which
// is not UTF-8. Neither byte occurs in UTF-8, so each one found stands for that character.
void encode_noncharacters(std::string& html) {
    for (const auto& [byte, utf8] :
         {std::pair{'\xFE', "\xEF\xBF\xBE"}, std::pair{'\xFF', "\xEF\xBF\xBF"}})
        for (auto at = html.find(byte); at != std::string::npos; at = html.find(byte, at + 3))
            html.replace(at, 1, utf8);
}

void register_extensions() {
    // The registry is process-wide and its own guard is not thread-safe; a static's is.
    [[maybe_unused]] static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
}

// cmark-gfm takes time quadratic in the cells of a table row (it appends each cell to a list
// and finds a cell's column by walking its row). The cells of a row after this many become one
// cell, its pipes kept as text, so a table costs at most this much per cell. No table written to
// be read is wider.
constexpr std::size_t MAX_TABLE_CELLS = 100;

struct LineRange {
    int first;
    int last;
};

// The lines of code and HTML blocks, where pipes are text that must stay as it is.
std::vector<LineRange> literal_blocks(std::string_view source) {
    cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, &ARENA_MEM);
    cmark_parser_feed(parser, source.data(), source.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::vector<LineRange> ranges;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER &&
            (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK))
            ranges.push_back({cmark_node_get_start_line(node), cmark_node_get_end_line(node)});
    }
    cmark_iter_free(iter);
    arena.reset();
    return ranges;
}

// A row's cells are split at pipes that no backslash escapes, whatever comes before it.
bool is_separator(std::string_view line, std::size_t at) {
    return line[at] == '|' && (at == 0 || line[at - 1] != '\\');
}

// A pipe with nothing after it closes its row's last cell.
bool ends_the_row(std::string_view line, std::size_t at) {
    return line.find_first_not_of(" \t", at + 1) == std::string_view::npos;
}

// Where the pipe that would open the cell after the last one allowed is, if text follows it.
std::optional<std::size_t> first_pipe_over_the_cap(std::string_view line) {
    // A row of a table in a quote or a list starts after the markers.
    std::size_t at = line.find_first_not_of(" \t>");
    if (at == std::string_view::npos)
        return std::nullopt;
    if (line[at] == '|')
        ++at;
    std::size_t cells = 1;
    for (; at < line.size(); ++at) {
        if (!is_separator(line, at))
            continue;
        if (cells == MAX_TABLE_CELLS)
            return ends_the_row(line, at) ? std::nullopt : std::optional(at);
        ++cells;
    }
    return std::nullopt;
}

bool is_delimiter_row(std::string_view line) {
    return line.find_first_not_of(" \t>|:-") == std::string_view::npos &&
           line.find('-') != std::string_view::npos;
}

// The line ends as cmark-gfm counts them: "\n", "\r\n" or "\r".
template <class F>
void for_each_line(std::string_view text, F f) {
    int number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::size_t next = end;
        if (next < text.size())
            next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        f(number, text.substr(start, end - start), text.substr(end, next - end));
        start = next;
    }
}

} // namespace

std::optional<std::string> cap_table_rows(std::string_view source) {
    // At every render, so one plain pass: the pipes of each line, counted.
    std::size_t pipes = 0;
    bool wide = false;
    for (const char c : source) {
        pipes = c == '\n' || c == '\r' ? 0 : pipes + (c == '|');
        wide |= pipes > MAX_TABLE_CELLS;
    }
    if (!wide)
        return std::nullopt;
    const std::vector<LineRange> literal = literal_blocks(source);
    std::string capped;
    capped.reserve(source.size() + source.size() / 8);
    // The blocks come in the order of their lines, as the lines do.
    auto next_literal = literal.begin();
    for_each_line(source, [&](int number, std::string_view line, std::string_view end) {
        while (next_literal != literal.end() && next_literal->last < number)
            ++next_literal;
        const bool in_literal = next_literal != literal.end() && next_literal->first <= number;
        const auto cap = in_literal ? std::nullopt : first_pipe_over_the_cap(line);
        if (!cap) {
            capped.append(line).append(end);
            return;
        }
        capped.append(line.substr(0, *cap));
        if (!is_delimiter_row(line))
            for (std::size_t at = *cap; at < line.size(); ++at) {
                if (is_separator(line, at) && !ends_the_row(line, at))
                    capped += '\\';
                capped += line[at];
            }
        capped.append(end);
    });
    return capped;
}

std::string markdown_source(std::string_view content) {
    // A generator's TOML block ("+++") is front matter too, never text to show.
    if (content.starts_with("+++")) {
        const state::SiteFrontMatter toml = state::read_site_front_matter(content);
        if (toml.format == state::FrontMatterFormat::Toml)
            return std::string(content.substr(toml.body_offset));
    }
    return std::string(state::split_front_matter(content).body);
}

MarkdownExtensions markdown_extensions(const state::ProjectConfig& project) {
    const state::SiteKind& kind = project.kind();
    return {.footnotes = kind.footnotes, .task_lists = kind.task_lists};
}

std::unique_lock<std::mutex> lock_markdown_parser() {
    static std::mutex one_parse_at_a_time;
    return std::unique_lock(one_parse_at_a_time);
}

std::string render_markdown(std::string_view source, MarkdownExtensions extensions) {
    register_extensions();
    const auto lock = lock_markdown_parser();
    const std::optional<std::string> capped = cap_table_rows(source);
    if (capped)
        source = *capped;
    const int options = OPTIONS | (extensions.footnotes ? CMARK_OPT_FOOTNOTES : 0);
    cmark_parser* parser = cmark_parser_new_with_mem(options, &ARENA_MEM);
    auto attach = [parser](const char* name) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    };
    for (const char* name : EXTENSIONS)
        attach(name);
    if (extensions.task_lists)
        attach("tasklist");
    cmark_parser_feed(parser, source.data(), source.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::string html = cmark_render_html_with_mem(
        document, options, cmark_parser_get_syntax_extensions(parser), &ARENA_MEM);
    // The tree and the parser live in the arena: emptying it frees them.
    arena.reset();
    encode_noncharacters(html);
    // cmark-gfm's footnote labels are cut by bytes: one holding the U+FFFD that replaced a NUL
    // can leave half a character in the text.
    if (extensions.footnotes && !valid_utf8(html))
        html = utf8_lossy(html);
    return html;
}

} // namespace quill::screens
