#pragma once

// The images of a post that the preview may show: where an image address of a post points
// (a file of the project, a remote address, or nothing the preview may use), and a read of a
// project file that stays inside the project and yields only images.

#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill::state {

inline constexpr std::uintmax_t MAX_IMAGE_BYTES = 20u * 1024 * 1024;

// Where a post's image addresses are looked up.
struct ImageContext {
    std::string project_root;             // absolute
    std::vector<std::string> static_dirs; // relative to the root, "" or "." meaning the root
                                          // itself, in lookup order
    std::string post_dir;                 // absolute folder of the post file
    std::string site_url;                 // the project's public address, may be empty
};

// An absolute path inside the project, lexically; it need not exist.
struct LocalImage {
    std::string path;
    bool operator==(const LocalImage&) const = default;
};
struct RemoteImage {
    std::string url;
    std::string host;
    bool operator==(const RemoteImage&) const = default;
};
struct RefusedImage {
    std::string reason;
    bool operator==(const RefusedImage&) const = default;
};
using ImageSource = std::variant<LocalImage, RemoteImage, RefusedImage>;

// `src` is the address as the post wrote it. Site-root addresses ("/x.png", or the site's own
// URL) are looked up in the static folders and are the only ones checked for existence.
[[nodiscard]] ImageSource resolve_image_source(const ImageContext& context, std::string_view src);

struct ImageFile {
    std::string bytes;
    std::string mime;
    bool operator==(const ImageFile&) const = default;
};

// Reads `path` only if, after resolving symlinks, it is a regular file inside `project_root`, at
// most max_bytes, and its content is an image.
[[nodiscard]] Result<ImageFile> read_project_image(std::string_view project_root,
                                                   std::string_view path,
                                                   std::uintmax_t max_bytes = MAX_IMAGE_BYTES);

// "image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/svg+xml" from the
// first bytes (SVG: an XML/`<svg` text start, allowing a BOM, XML declaration, comments, doctype
// and whitespace before `<svg`); none otherwise.
[[nodiscard]] std::optional<std::string_view> sniff_image_type(std::string_view head);

// The static folders a site generator serves from the site root, as found in the project:
// "public", "static", "assets" (those that exist as directories), then "" (the root itself).
[[nodiscard]] std::vector<std::string> detect_static_dirs(std::string_view project_root);

} // namespace quill::state
