#include "screens/word_diff.hpp"

#include <algorithm>
#include <cstdint>

namespace quill::screens {

namespace {

// The comparison table is (words before) × (words after) cells.
constexpr std::size_t MAX_CELLS = 400'000;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const bool space = is_space(text[at]);
        std::size_t end = at + 1;
        while (end < text.size() && is_space(text[end]) == space)
            ++end;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

void add(std::vector<DiffPiece>& out, DiffKind kind, std::string_view text) {
    if (text.empty())
        return;
    if (!out.empty() && out.back().kind == kind)
        out.back().text.append(text);
    else
        out.push_back(DiffPiece{kind, std::string(text)});
}

bool is_blank(std::string_view text) {
    return std::ranges::all_of(text, is_space);
}

// White space kept between two changes is shown inside them: "-a b +c d" reads better than
// "-a +c = -b +d".
std::vector<DiffPiece> joined_changes(const std::vector<DiffPiece>& pieces) {
    std::vector<DiffPiece> out;
    std::size_t at = 0;
    while (at < pieces.size()) {
        if (pieces[at].kind == DiffKind::Same) {
            add(out, DiffKind::Same, pieces[at++].text);
            continue;
        }
        std::string removed, added;
        std::size_t end = at;
        while (end < pieces.size()) {
            const DiffPiece& p = pieces[end];
            if (p.kind == DiffKind::Same && !(is_blank(p.text) && end + 1 < pieces.size() &&
                                              pieces[end + 1].kind != DiffKind::Same))
                break;
            if (p.kind != DiffKind::Added)
                removed += p.text;
            if (p.kind != DiffKind::Removed)
                added += p.text;
            ++end;
        }
        add(out, DiffKind::Removed, removed);
        add(out, DiffKind::Added, added);
        at = end;
    }
    return out;
}

} // namespace

std::vector<DiffPiece> word_diff(std::string_view before, std::string_view after) {
    const auto a = words_of(before);
    const auto b = words_of(after);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;

    std::vector<DiffPiece> out;
    for (std::size_t i = 0; i < head; ++i)
        add(out, DiffKind::Same, a[i]);
    const std::size_t n = a.size() - head - tail;
    const std::size_t m = b.size() - head - tail;
    if (n * m > MAX_CELLS) {
        for (std::size_t i = 0; i < n; ++i)
            add(out, DiffKind::Removed, a[head + i]);
        for (std::size_t j = 0; j < m; ++j)
            add(out, DiffKind::Added, b[head + j]);
    } else {
        // Longest common subsequence of the middles, from their ends: lcs[i][j] covers a[i..],
        // b[j..].
        std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
            return lcs[i * (m + 1) + j];
        };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1
                                                      : std::max(at(i + 1, j), at(i, j + 1));
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                add(out, DiffKind::Same, a[head + i]);
                ++i;
                ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                add(out, DiffKind::Removed, a[head + i]);
                ++i;
            } else {
                add(out, DiffKind::Added, b[head + j]);
                ++j;
            }
        }
    }
    for (std::size_t i = a.size() - tail; i < a.size(); ++i)
        add(out, DiffKind::Same, a[i]);
    return joined_changes(out);
}

} // namespace quill::screens
