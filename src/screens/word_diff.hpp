#pragma once

// The word diff a proposed rewrite is shown with: what stayed, what went, what came.

#include <string>
#include <string_view>
#include <vector>

namespace quill::screens {

enum class DiffKind { Same, Removed, Added };

struct DiffPiece {
    DiffKind kind = DiffKind::Same;
    std::string text;
    bool operator==(const DiffPiece&) const = default;
};

// The pieces that turn `before` into `after`, word by word (runs of white space are words of
// their own). Adjacent pieces of one kind are joined; joining the Same and Removed pieces gives
// `before` back, the Same and Added ones `after`. Past a few hundred thousand word pairs the
// middle that differs is shown as one removal and one addition.
[[nodiscard]] std::vector<DiffPiece> word_diff(std::string_view before, std::string_view after);

} // namespace quill::screens
