#pragma once

// The app's read-only file scheme, through which the page asks for a post's images:
//   quill-file://preview/image?doc=<post path in the project>&src=<image address as written>
// Both values travel percent-encoded (encodeURIComponent, or "+" for a space as in a form).

#include "ui/host.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::ui {

inline constexpr std::string_view FILE_SCHEME = "quill-file";

struct FileRequest {
    std::string doc;
    std::string src;

    bool operator==(const FileRequest&) const = default;
};

// The decoded parameters of a preview image address; none for any other address of the scheme,
// for a missing, repeated or badly encoded parameter.
[[nodiscard]] std::optional<FileRequest> parse_file_request(std::string_view uri);

// What `source` serves for the address; none when the address is not a file request or nobody
// (an empty source) or the source refuses it.
[[nodiscard]] std::optional<ServedFile> answer_file_request(const FileSource& source,
                                                            std::string_view uri);

} // namespace quill::ui
