#include "api/publication.hpp"

#include "api/trash.hpp"
#include "state/file_io.hpp"

#include <array>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quill::api {

namespace {

constexpr std::string_view FRONT_MATTER_FENCE = "---";
constexpr std::string_view FRONT_MATTER_CLOSE = "\n---";
constexpr std::string_view DRAFT_STATUS = "status: \"draft\"";
constexpr std::string_view PUBLISHED_STATUS = "status: \"published\"";
constexpr std::string_view DATE_KEY = "date:";
constexpr std::string_view POST_EXTENSION = ".md";
constexpr std::string_view TEASER_EXTENSION = ".social.json";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Rewrites the first line that begins with "date:", keeping a Windows line end. The last line's
// "\n" belongs to the closing fence, so a "\r" at its end is a line end as well.
void rewrite_first_date_line(std::string& front_matter, std::string_view today) {
    size_t start = 0;
    while (start <= front_matter.size()) {
        size_t end = front_matter.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = front_matter.size();
        size_t line_end = end;
        if (line_end > start && front_matter[line_end - 1] == '\r')
            --line_end;
        if (std::string_view(front_matter).substr(start, line_end - start).starts_with(DATE_KEY)) {
            std::string line = "date: \"";
            line.append(today);
            line.push_back('"');
            front_matter.replace(start, line_end - start, line);
            return;
        }
        if (last)
            return;
        start = end + 1;
    }
}

bool is_plain_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The files that a publication replaces; missing ones are skipped. When the queue and the
// published directory are one folder, the destination is the post being published: nothing is
// trashed and the write then refuses the existing name.
Result<void> trash_replaced(const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            std::span<const std::filesystem::path> files) {
    struct stat source_stat {};
    struct stat destination_stat {};
    if (::stat(source.c_str(), &source_stat) != 0)
        return fail_os(errno);
    if (::stat(destination.c_str(), &destination_stat) == 0 &&
        source_stat.st_dev == destination_stat.st_dev &&
        source_stat.st_ino == destination_stat.st_ino)
        return {};
    for (const auto& file : files) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return fail_os(errno);
        }
        TRY(move_to_trash(file.string()));
    }
    return {};
}

void append_hex_escape(std::string& out, unsigned value) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(DIGITS[(value >> 4) & 0xF]);
    out.push_back(DIGITS[value & 0xF]);
}

} // namespace

std::string today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> buffer{};
    const size_t size = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d", &local);
    return std::string(buffer.data(), size);
}

std::string mark_published(std::string_view text, std::string_view today) {
    if (!text.starts_with(FRONT_MATTER_FENCE))
        return std::string(text);
    const size_t close = text.find(FRONT_MATTER_CLOSE, FRONT_MATTER_FENCE.size());
    if (close == std::string_view::npos)
        return std::string(text);

    std::string front_matter(
        text.substr(FRONT_MATTER_FENCE.size(), close - FRONT_MATTER_FENCE.size()));
    replace_all(front_matter, DRAFT_STATUS, PUBLISHED_STATUS);
    rewrite_first_date_line(front_matter, today);

    std::string out(FRONT_MATTER_FENCE);
    out += front_matter;
    out += text.substr(close);
    return out;
}

std::string yaml_quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        const auto next = [&](size_t k) {
            return i + k < value.size() ? static_cast<unsigned char>(value[i + k]) : 0u;
        };
        switch (byte) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            append_hex_escape(out, byte);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // C1 controls (NEL among them) are line breaks or unprintable to a YAML reader.
            append_hex_escape(out, next(1));
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            out += next(2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (byte == 0xEF && next(1) == 0xBB && next(2) == 0xBF) {
            out += "\\uFEFF";
            i += 2;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    out.push_back('"');
    return out;
}

Result<void> check_lang_code(std::string_view lang) {
    if (!is_plain_component(lang))
        return fail("Invalid language code: \"" + std::string(lang) + "\"");
    return {};
}

Result<void> check_file_name(std::string_view file_name) {
    if (!is_plain_component(file_name))
        return fail("Invalid file name: \"" + std::string(file_name) + "\"");
    return {};
}

Result<void> make_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return fail_os(ec.value());
    return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
    // unlink, not std::filesystem::remove: a missing file is an error here, and a directory of
    // the same name is never removed.
    if (::unlink(path.c_str()) != 0)
        return fail_os(errno);
    return {};
}

Result<void> move_to_published(const std::filesystem::path& source,
                               const std::filesystem::path& published_dir,
                               const std::filesystem::path& destination, std::string_view today,
                               std::span<const std::filesystem::path> trashed_first) {
    TRY(make_directories(published_dir));
    const std::string text = TRY(state::read_text_file(source));
    if (!state::is_valid_utf8(text))
        return fail_os(EILSEQ);
    // Written before anything is trashed: a full disk must not cost the published post its place.
    auto staged = TRY(state::StagedFile::create(destination, mark_published(text, today),
                                                state::Existing::Refuse));
    TRY(trash_replaced(source, destination, trashed_first));
    TRY(staged.commit());
    TRY(remove_file(source));
    return {};
}

std::string teaser_path_for(std::string_view post_path) {
    std::string out(post_path);
    if (out.ends_with(POST_EXTENSION))
        out.resize(out.size() - POST_EXTENSION.size());
    out += TEASER_EXTENSION;
    return out;
}

} // namespace quill::api
