#pragma once

// Server-sent events read from raw bytes as they arrive: a chunk may end inside a line or inside
// a UTF-8 character, and lines may end in CRLF, LF or CR.

#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

struct SseEvent {
    // The "event:" field; empty when the event names none.
    std::string type;
    // The "data:" lines joined with "\n".
    std::string data;

    bool operator==(const SseEvent&) const = default;
};

class SseParser {
  public:
    // The events completed by `bytes`, in order. Comment lines (":" first) are dropped.
    [[nodiscard]] std::vector<SseEvent> feed(std::string_view bytes);

  private:
    void take_line(std::string_view line, std::vector<SseEvent>& out);

    std::string line_;
    // A CR ended the last line: an LF right after it belongs to that line end.
    bool after_cr_ = false;
    std::string type_;
    std::string data_;
    bool has_data_ = false;
};

} // namespace quill::api
