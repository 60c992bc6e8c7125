#include "state/preview_images.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NOT_FOUND = "Not found";
constexpr std::string_view OUTSIDE = "Outside the project";
constexpr std::string_view NOT_A_FILE = "Not a file";
constexpr std::string_view TOO_LARGE = "Too large";
constexpr std::string_view NOT_AN_IMAGE = "Not an image";
constexpr std::string_view EMPTY_ADDRESS = "No address";
constexpr std::string_view DATA_ADDRESS = "A data: address";
constexpr std::string_view OTHER_SCHEME = "Not a web or project address";
constexpr std::string_view BAD_ADDRESS = "Not a usable address";

constexpr std::array<std::string_view, 3> STATIC_DIR_CANDIDATES = {"public", "static", "assets"};

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equal_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// What HTML strips from both ends of an attribute that holds an address.
std::string_view trim_ascii_space(std::string_view s) {
    constexpr std::string_view SPACE = " \t\n\f\r";
    const auto first = s.find_first_not_of(SPACE);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// The scheme of an absolute address, lowercased; none for a relative one.
std::optional<std::string> scheme_of(std::string_view s) {
    if (s.empty() || !is_ascii_alpha(s[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':')
            return ascii_lowercase(s.substr(0, i));
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return std::nullopt;
}

// Without "?query" and "#fragment".
std::string_view path_part(std::string_view s) {
    return s.substr(0, s.find_first_of("?#"));
}

int hex_value(char c) {
    if (is_ascii_digit(c))
        return c - '0';
    const char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as written. None when the
// result holds a NUL, which no file name can.
std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
            hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    if (out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

// A folder path without a trailing separator, so that its components compare one by one.
fs::path normal_dir(std::string_view dir) {
    fs::path p = fs::path(dir).lexically_normal();
    if (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p;
}

// Lexically: `path` is `root` or below it. Both must be absolute and normal.
bool is_within(const fs::path& root, const fs::path& path) {
    if (root.empty() || !root.is_absolute() || !path.is_absolute())
        return false;
    auto at = path.begin();
    for (const auto& part : root) {
        if (at == path.end() || *at != part)
            return false;
        ++at;
    }
    return true;
}

// The host of "//authority/..." (lowercased, without user and port).
std::string host_of(std::string_view after_slashes) {
    std::string_view authority = after_slashes.substr(0, after_slashes.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        if (auto close = authority.find(']'); close != std::string_view::npos)
            return ascii_lowercase(authority.substr(0, close + 1));
        return ascii_lowercase(authority);
    }
    return ascii_lowercase(authority.substr(0, authority.find(':')));
}

// "scheme://authority" and what follows it; none for an address without "//" after the scheme.
struct SplitUrl {
    std::string_view origin;
    std::string_view rest;
};

std::optional<SplitUrl> split_url(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const auto rest = url.find_first_of("/?#", separator + 3);
    if (rest == std::string_view::npos)
        return SplitUrl{url, {}};
    return SplitUrl{url.substr(0, rest), url.substr(rest)};
}

// The site-root part of an address on the project's own site: "/images/a.png" for
// "https://blog.example/images/a.png?x" when the site is "https://blog.example/"; none for an
// address elsewhere.
std::optional<std::string_view> site_path_of(std::string_view url, std::string_view site_url) {
    site_url = trim_ascii_space(site_url);
    if (site_url.ends_with('/'))
        site_url.remove_suffix(1);
    auto site = split_url(site_url);
    auto address = split_url(url);
    if (!site || !address || !equal_ignoring_case(site->origin, address->origin))
        return std::nullopt;
    std::string_view rest = path_part(address->rest);
    if (!rest.starts_with(site->rest))
        return std::nullopt;
    rest.remove_prefix(site->rest.size());
    if (!rest.empty() && !rest.starts_with('/'))
        return std::nullopt; // "/blogging" is not below "/blog"
    return rest;
}

// Steps of a site-root path with "." and ".." applied as a browser does: ".." at the top stays
// at the top.
std::vector<std::string> url_path_steps(std::string_view path) {
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view step = path.substr(start, end - start);
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.emplace_back(step);
        }
        start = end + 1;
    }
    return steps;
}

ImageSource refused(std::string_view reason) {
    return RefusedImage{std::string(reason)};
}

ImageSource resolve_site_path(const ImageContext& context, std::string_view encoded_path) {
    auto decoded = percent_decode(encoded_path);
    if (!decoded)
        return refused(BAD_ADDRESS);
    fs::path below;
    for (const auto& step : url_path_steps(*decoded))
        below /= step;
    if (below.empty())
        return refused(NOT_FOUND);
    const fs::path root = normal_dir(context.project_root);
    for (const auto& dir : context.static_dirs) {
        const fs::path candidate = (root / dir / below).lexically_normal();
        // A configured folder may itself point out of the project ("../x", "/abs").
        if (!is_within(root, candidate))
            continue;
        std::error_code ec;
        if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec))
            return LocalImage{candidate.string()};
    }
    return refused(NOT_FOUND);
}

ImageSource resolve_relative(const ImageContext& context, std::string_view encoded_path) {
    if (encoded_path.empty())
        return refused(EMPTY_ADDRESS); // only a query or fragment: the post itself
    auto decoded = percent_decode(encoded_path);
    if (!decoded)
        return refused(BAD_ADDRESS);
    const fs::path candidate = (fs::path(context.post_dir) / *decoded).lexically_normal();
    if (!is_within(normal_dir(context.project_root), candidate))
        return refused(OUTSIDE);
    return LocalImage{candidate.string()};
}

// RAII for a file descriptor.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

unexpected<Error> fail_text(std::string_view text) {
    return fail(std::string(text));
}

unexpected<Error> fail_lookup(int code) {
    if (code == ENOENT || code == ENOTDIR)
        return fail_text(NOT_FOUND);
    return fail_os(code);
}

std::uint32_t big_endian_32(std::string_view s) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(s[i]);
    return value;
}

bool is_avif_brand(std::string_view brand) {
    return brand == "avif" || brand == "avis";
}

// An ISO base media file whose "ftyp" box names an AVIF brand, major or compatible (HEIC and
// video files share the box but not the brands).
bool is_avif(std::string_view head) {
    if (head.size() < 12 || head.substr(4, 4) != "ftyp")
        return false;
    if (is_avif_brand(head.substr(8, 4)))
        return true;
    const std::size_t box_end = std::min<std::size_t>(big_endian_32(head), head.size());
    for (std::size_t at = 16; at + 4 <= box_end; at += 4)
        if (is_avif_brand(head.substr(at, 4)))
            return true;
    return false;
}

std::string_view skip_xml_space(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

// Past the first `end` at or after `from`; none when the text stops before it.
std::optional<std::string_view> past(std::string_view s, std::size_t from, std::string_view end) {
    const auto at = s.find(end, from);
    if (at == std::string_view::npos)
        return std::nullopt;
    return s.substr(at + end.size());
}

bool is_svg(std::string_view s) {
    if (s.starts_with(UTF8_BOM))
        s.remove_prefix(UTF8_BOM.size());
    for (;;) {
        s = skip_xml_space(s);
        std::optional<std::string_view> after;
        if (s.starts_with("<?")) {
            after = past(s, 2, "?>"); // the XML declaration, other processing instructions
        } else if (s.starts_with("<!--")) {
            after = past(s, 4, "-->");
        } else if (starts_with_ignoring_case(s, "<!doctype")) {
            // An internal subset in brackets may hold ">" of its own.
            const auto end = s.find_first_of("[>");
            if (end != std::string_view::npos && s[end] == '[') {
                auto subset_end = past(s, end, "]");
                after = subset_end ? past(*subset_end, 0, ">") : std::nullopt;
            } else {
                after = past(s, 0, ">");
            }
        } else {
            break;
        }
        if (!after)
            return false;
        s = *after;
    }
    constexpr std::string_view SVG_START = "<svg";
    if (!s.starts_with(SVG_START) || s.size() == SVG_START.size())
        return false;
    const char next = s[SVG_START.size()];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' ||
           next == '/';
}

} // namespace

ImageSource resolve_image_source(const ImageContext& context, std::string_view src) {
    std::string address(trim_ascii_space(src));
    if (address.empty())
        return refused(EMPTY_ADDRESS);
    auto scheme = scheme_of(address);
    if (scheme == "data")
        return refused(DATA_ADDRESS);
    if (scheme && *scheme != "http" && *scheme != "https")
        return refused(OTHER_SCHEME);
    // Browsers read "\" as "/" in web addresses, and so do relative ones resolved against a page.
    std::string slashed = address;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (scheme) {
        if (!context.site_url.empty())
            if (auto site_path = site_path_of(slashed, context.site_url))
                return resolve_site_path(context, *site_path);
        auto split = split_url(slashed);
        if (!split || split->origin.size() <= scheme->size() + 3)
            return refused(BAD_ADDRESS); // "https:x.png", "https://"
        return RemoteImage{address, host_of(split->origin.substr(scheme->size() + 3))};
    }
    if (slashed.starts_with("//")) {
        const std::string host = host_of(std::string_view(slashed).substr(2));
        if (host.empty())
            return refused(BAD_ADDRESS);
        return RemoteImage{address, host};
    }
    if (slashed.starts_with('/'))
        return resolve_site_path(context, path_part(slashed));
    return resolve_relative(context, path_part(slashed));
}

Result<ImageFile> read_project_image(std::string_view project_root, std::string_view path,
                                     std::uintmax_t max_bytes) {
    // A lexical check first, so that nothing outside the project is even looked at.
    const fs::path given_root = normal_dir(project_root);
    const fs::path lexical = fs::path(path).lexically_normal();
    std::error_code ec;
    const fs::path real_root = fs::canonical(given_root, ec);
    if (ec || given_root.empty())
        return fail_text(NOT_FOUND);
    if (!is_within(given_root, lexical) && !is_within(real_root, lexical))
        return fail_text(OUTSIDE);

    // Then where the links lead.
    const fs::path real = fs::canonical(lexical, ec);
    if (ec)
        return fail_lookup(ec.value());
    if (!is_within(real_root, real))
        return fail_text(OUTSIDE);

    struct stat checked {};
    if (::stat(real.c_str(), &checked) != 0)
        return fail_lookup(errno);
    // Directories, FIFOs, sockets and devices are never opened: a FIFO would wait for a writer.
    if (!S_ISREG(checked.st_mode))
        return fail_text(NOT_A_FILE);
    if (static_cast<std::uintmax_t>(checked.st_size) > max_bytes)
        return fail_text(TOO_LARGE);

    int raw = -1;
    do
        raw = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    while (raw < 0 && errno == EINTR);
    Fd fd(raw);
    if (fd.get() < 0)
        return errno == ELOOP ? fail_text(OUTSIDE) : fail_lookup(errno);
    // The name may have been given to another file since the checks.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return fail_os(errno);
    if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino ||
        !S_ISREG(opened.st_mode))
        return fail_text(NOT_A_FILE);

    // One byte more than allowed tells a file that grew since the check.
    const std::uintmax_t size = static_cast<std::uintmax_t>(opened.st_size);
    std::string bytes(static_cast<std::size_t>(std::min(size, max_bytes) + 1), '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_os(errno);
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
        if (used == bytes.size() && used <= max_bytes)
            bytes.resize(std::min<std::uintmax_t>(bytes.size() * 2, max_bytes + 1));
    }
    if (used > max_bytes)
        return fail_text(TOO_LARGE);
    bytes.resize(used);

    auto mime = sniff_image_type(bytes);
    if (!mime)
        return fail_text(NOT_AN_IMAGE);
    return ImageFile{std::move(bytes), std::string(*mime)};
}

std::optional<std::string_view> sniff_image_type(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (head.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a"))
        return "image/gif";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP")
        return "image/webp";
    if (is_avif(head))
        return "image/avif";
    if (is_svg(head))
        return "image/svg+xml";
    return std::nullopt;
}

std::vector<std::string> detect_static_dirs(std::string_view project_root) {
    std::vector<std::string> dirs;
    const fs::path root(project_root);
    for (std::string_view candidate : STATIC_DIR_CANDIDATES) {
        std::error_code ec;
        if (fs::is_directory(root / candidate, ec))
            dirs.emplace_back(candidate);
    }
    dirs.emplace_back();
    return dirs;
}

} // namespace quill::state
