/*
 * Writes page edits as JSON text and works out changes between two texts, translating between
 * UTF-8 byte offsets and the UTF-16 units a page counts in. A markup change is first found in
 * bytes, then measured in units, then written like the other edits; splices that come counted in
 * units go the opposite way. The functions share no state but one rule: an invalid byte counts as
 * one unit, just as the JSON writer puts one replacement character for it.
 */
#include "ui/edits.hpp"

#include "base/text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>

namespace quill::ui {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. append_edit_text
// gives it no catch-all, so a new kind of edit does not compile until it is handled there.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for clang 14 (the fuzz build), which does not deduce aggregates' arguments yet.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view REPLACEMENT = "\\ufffd";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
    const auto c = decode_utf8(s);
    return c ? c->length : 0;
}

void append_number(std::string& out, std::uint64_t n) {
    // A 64-bit number has at most 20 digits, so to_chars cannot run out of room and `ec` needs no
    // check.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

} // namespace

// Copies runs that need no escape in one piece: plain_from marks where the current run starts. For
// a"b, the run a is flushed at i = 1, the escaped quote follows, plain_from becomes 2, and the
// last flush writes b.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_from = 0;
    auto flush_plain = [&](std::size_t to) {
        out.append(text.substr(plain_from, to - plain_from));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t n = utf8_sequence(text.substr(i))) {
                i += n;
                continue;
            }
        }
        flush_plain(i);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Each invalid byte gives one U+FFFD, the same count that utf16_length and the offset
            // functions use.
            if (c >= 0x80) {
                out += REPLACEMENT;
            } else {
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
            }
        }
        plain_from = ++i;
    }
    flush_plain(text.size());
    out += '"';
}

// Writes one array: the operation's name, a node id, then the operands in an order the reader must
// share. `open` leaves the bracket for the last line to close. Inserting node 5 last into parent 1
// gives ["insert",1,5,null], with the parent's id first.
void append_edit_text(std::string& out, const Edit& edit) {
    auto open = [&](std::string_view op, NodeId node) {
        out += "[\"";
        out += op;
        out += "\",";
        append_number(out, node);
    };
    auto text = [&](std::string_view s) {
        out += ',';
        append_json_string(out, s);
    };
    std::visit(Overloaded{
                   [&](const CreateElement& e) {
                       open("element", e.node);
                       text(e.tag);
                   },
                   [&](const CreateText& e) {
                       open("text", e.node);
                       text(e.text);
                   },
                   [&](const SetAttribute& e) {
                       open("set_attribute", e.node);
                       text(e.name);
                       text(e.value);
                   },
                   [&](const RemoveAttribute& e) {
                       open("remove_attribute", e.node);
                       text(e.name);
                   },
                   [&](const SetText& e) {
                       open("set_text", e.node);
                       text(e.text);
                   },
                   [&](const SetValue& e) {
                       open("set_value", e.node);
                       text(e.value);
                       out += ',';
                       append_number(out, e.version);
                   },
                   [&](const SetDisabled& e) {
                       open("set_disabled", e.node);
                       out += e.disabled ? ",true" : ",false";
                   },
                   [&](const Insert& e) {
                       open("insert", e.parent);
                       out += ',';
                       append_number(out, e.node);
                       out += ',';
                       if (e.before)
                           append_number(out, *e.before);
                       else
                           out += "null";
                   },
                   [&](const Remove& e) { open("remove", e.node); },
                   [&](const SetInnerHtml& e) {
                       open("set_inner_html", e.node);
                       text(e.html);
                   },
                   [&](const SpliceInnerHtml& e) {
                       open("splice_inner_html", e.node);
                       out += ',';
                       append_number(out, e.at);
                       out += ',';
                       append_number(out, e.remove);
                       text(e.insert);
                   },
                   [&](const Listen& e) {
                       open("listen", e.node);
                       text(e.type);
                       out += e.options.prevent_default ? ",true,[" : ",false,[";
                       for (std::size_t i = 0; i < e.options.keys.size(); ++i) {
                           if (i > 0)
                               out += ',';
                           append_json_string(out, e.options.keys[i]);
                       }
                       out += e.options.page_wide ? "],true" : "],false";
                   },
               },
               edit);
    out += ']';
}

namespace {

// Eight ASCII bytes at once: the common case of a post's text.
bool all_ascii(const char* p) {
    std::uint64_t word;
    // Copied because `p` may be unaligned; the caller makes sure that eight bytes are left. The
    // mask keeps each byte's top bit, which ASCII leaves clear.
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// The byte offset of UTF-16 unit `units`, counting from byte `from` (a character boundary); none
// when it falls past the end or between the halves of a surrogate pair.
std::optional<std::size_t> exact_byte_offset(std::string_view text, std::size_t from,
                                             std::size_t units) {
    // Example: the letter a, a two-byte letter, a four-byte emoji and b take 1, 1, 2 and 1 units.
    // Unit 2 is byte 3 and unit 4 is byte 7; unit 3 falls inside the pair and unit 6 past the end,
    // so both give none.
    std::size_t i = from;
    while (units > 0 && i < text.size()) {
        // The jump also needs eight units still to go, or it would overshoot the wanted one.
        if (units >= 8 && i + 8 <= text.size() && all_ascii(text.data() + i)) {
            i += 8;
            units -= 8;
            continue;
        }
        const std::size_t n =
            static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence(text.substr(i));
        const std::size_t width = n == 4 ? 2 : 1;
        if (units < width)
            return std::nullopt;
        units -= width;
        i += n == 0 ? 1 : n;
    }
    if (units > 0)
        return std::nullopt;
    return i;
}

} // namespace

// Invalid bytes count one unit each, as the U+FFFD they become does.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size() && all_ascii(text.data() + i)) {
            i += 8;
            units += 8;
            continue;
        }
        const std::size_t n =
            static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence(text.substr(i));
        units += n == 4 ? 2 : 1;
        i += n == 0 ? 1 : n;
    }
    return units;
}

// Applies the splices in order, each measured in the text the earlier ones left, and accepts the
// result only if it is `length` units long. On false, `text` is unchanged.
bool apply_utf16_splices(std::string& text, const std::vector<Splice>& splices,
                         std::size_t length) {
    // No splices still claim a length: a page that disagrees must be caught here too.
    if (splices.empty())
        return utf16_length(text) == length;
    // Several splices work on a copy, so that one that does not fit leaves the text as it was.
    std::string copy;
    std::string& out = splices.size() > 1 ? (copy = text) : text;
    for (const Splice& s : splices) {
        const auto at = exact_byte_offset(out, 0, s.at);
        if (!at)
            return false;
        const auto end = exact_byte_offset(out, *at, s.remove);
        if (!end)
            return false;
        if (splices.size() == 1) {
            // Checked before the one splice is made, so a mismatch changes nothing.
            const std::size_t removed16 = s.remove;
            // The subtraction cannot wrap: finding `end` proved that s.remove units are there. For
            // hello with ! inserted at 5, the sum is 5 - 0 + 1 = 6.
            if (utf16_length(out) - removed16 + utf16_length(s.insert) != length)
                return false;
        }
        out.replace(*at, *end - *at, s.insert);
    }
    if (splices.size() > 1) {
        if (utf16_length(out) != length)
            return false;
        text = std::move(copy);
    }
    return true;
}

// The forgiving counterpart of exact_byte_offset: past the end it gives text.size(), and inside a
// surrogate pair the start of that character.
std::size_t utf16_to_byte_offset(std::string_view text, std::size_t units) {
    std::size_t i = 0;
    while (i < text.size() && units > 0) {
        const std::size_t n =
            static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence(text.substr(i));
        const std::size_t width = n == 4 ? 2 : 1;
        if (units < width)
            break;
        units -= width;
        i += n == 0 ? 1 : n;
    }
    return i;
}

// Finds the common prefix and suffix in bytes; what lies between is the change. From cat to cart
// the prefix is 2 and the suffix 1, so at byte 2 nothing is removed and one byte is inserted.
// Two-byte letters that share only their lead byte or only their last byte change whole, as both
// cuts back off to a character's start.
TextChange text_change(std::string_view old, std::string_view next) {
    const std::size_t shorter = std::min(old.size(), next.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old[prefix] == next[prefix])
        ++prefix;
    // Cut between characters only, so that a page counting code units agrees on the cut.
    while (prefix > 0 && prefix < old.size() && is_utf8_continuation(old[prefix]))
        --prefix;
    std::size_t suffix = 0;
    // The suffix may not reach into the prefix. From aa to aaa the prefix is 2 and leaves no
    // suffix to take; a suffix of 2 would make the removed count wrap below zero.
    while (suffix < shorter - prefix &&
           old[old.size() - 1 - suffix] == next[next.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && is_utf8_continuation(old[old.size() - suffix]))
        --suffix;
    return TextChange{prefix, old.size() - prefix - suffix, next.size() - prefix - suffix};
}

// Position and removed count are measured in `old`, the markup the splice applies to, and in
// UTF-16 units, while the insert is cut from `next` by bytes.
SpliceInnerHtml html_splice(NodeId node, std::string_view old, std::string_view next) {
    const TextChange change = text_change(old, next);
    return SpliceInnerHtml{node, utf16_length(old.substr(0, change.at)),
                           utf16_length(old.substr(change.at, change.removed)),
                           std::string(next.substr(change.at, change.inserted))};
}

std::string edits_to_text(const std::vector<Edit>& edits) {
    std::string out;
    // Only a size to reserve: the brackets, 24 bytes an edit and the long texts. Escapes or long
    // names can exceed it, and the string then just grows.
    std::size_t guess = 2;
    for (const auto& edit : edits)
        guess += 24 + std::visit(Overloaded{
                                     [](const SetInnerHtml& e) { return e.html.size(); },
                                     [](const SpliceInnerHtml& e) { return e.insert.size(); },
                                     [](const SetValue& e) { return e.value.size(); },
                                     [](const CreateText& e) { return e.text.size(); },
                                     [](const auto&) { return std::size_t{0}; },
                                 },
                                 edit);
    out.reserve(guess);
    out += '[';
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i > 0)
            out += ',';
        append_edit_text(out, edits[i]);
    }
    out += ']';
    return out;
}

std::ostream& operator<<(std::ostream& out, const Edit& edit) {
    std::string text;
    append_edit_text(text, edit);
    return out << text;
}

// GoogleTest picks up a function of this name and signature to print values in failed assertions.
void PrintTo(const Edit& edit, std::ostream* out) {
    *out << edit;
}

} // namespace quill::ui
