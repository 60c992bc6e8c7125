/*
 * Cuts a byte stream into lines and gathers their fields until a blank line completes an event. An
 * unfinished line and a half-read event stay in the parser between calls, so each stream needs its
 * own.
 */
#include "api/sse.hpp"

namespace quill::api {

std::vector<SseEvent> SseParser::feed(std::string_view bytes) {
    std::vector<SseEvent> out;
    for (size_t i = 0; i < bytes.size();) {
        // When "\r" ends one chunk and "\n" starts the next, that "\n" must be skipped, or it
        // would pass for a blank line and dispatch the event too early.
        if (after_cr_) {
            after_cr_ = false;
            if (bytes[i] == '\n') {
                ++i;
                continue;
            }
        }
        const size_t end = bytes.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            line_.append(bytes.substr(i));
            break;
        }
        after_cr_ = bytes[end] == '\r';
        // A line wholly inside this chunk is read in place; only one begun earlier is joined in
        // line_.
        if (line_.empty()) {
            take_line(bytes.substr(i, end - i), out);
        } else {
            line_.append(bytes.substr(i, end - i));
            take_line(line_, out);
            line_.clear();
        }
        i = end + 1;
    }
    return out;
}

void SseParser::take_line(std::string_view line, std::vector<SseEvent>& out) {
    if (line.empty()) {
        // An event without data is not dispatched.
        if (has_data_)
            out.push_back(SseEvent{std::move(type_), std::move(data_)});
        // Also resets the moved-from strings, whose content is unspecified, and drops a type that
        // came without data.
        type_.clear();
        data_.clear();
        has_data_ = false;
        return;
    }
    if (line.front() == ':')
        return;
    // Without a colon the whole line is the field name and its value is empty.
    const size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // Only one space goes: "data:  x" keeps the second.
    if (value.starts_with(' '))
        value.remove_prefix(1);
    if (field == "event") {
        type_.assign(value);
    } else if (field == "data") {
        // The flag, not data_.empty(), decides, so an empty first line counts: "data:" then
        // "data:x" gives "\nx".
        if (has_data_)
            data_ += '\n';
        data_.append(value);
        has_data_ = true;
    }
}

} // namespace quill::api
