#include "state/draft_store.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/user_dirs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view APP_DIR_NAME = "quilltide";
constexpr std::string_view DRAFTS_DIR_NAME = "drafts";
constexpr std::string_view DRAFT_EXTENSION = ".json";
// Drafts are unpublished writing: no one else may read them, not even while they are written.
constexpr mode_t DRAFT_FILE_MODE = 0600;
constexpr mode_t DRAFT_DIR_MODE = 0700;
// Changes with the layout of a draft file, so that an older build skips what it cannot read.
constexpr int FORMAT = 1;
// Longer language names go into file names as digests.
constexpr std::size_t PLAIN_LANG_MAX = 32;

constexpr std::string_view FORMAT_KEY = "format";
constexpr std::string_view PROJECT_KEY = "project_folder";
constexpr std::string_view LANG_KEY = "lang";
constexpr std::string_view SECTION_KEY = "section";
// Written for LinkedIn drafts only: a draft without it is a blog post's, as all were before.
constexpr std::string_view FAMILY_KEY = "family";
constexpr std::string_view LINKEDIN_MARK = "-linkedin";
constexpr std::string_view FILE_NAME_KEY = "file_name";
constexpr std::string_view BASE_DIGEST_KEY = "base_digest";
constexpr std::string_view TAKEN_AT_KEY = "taken_at";
constexpr std::string_view TEXT_KEY = "text";
// JSON strings hold UTF-8 only; other bytes are kept under this suffix as hex.
constexpr std::string_view HEX_SUFFIX = "_hex";

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// Lower case only, so that names stay apart on case-insensitive file systems; '~' never occurs in a
// plain name, so a digest cannot pass for one.
std::string lang_part(std::string_view lang) {
    const bool plain =
        !lang.empty() && lang.size() <= PLAIN_LANG_MAX && std::ranges::all_of(lang, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
    if (plain)
        return std::string(lang);
    // Appended, not `"~" + ...`: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string out = "~";
    out += text_digest(lang);
    return out;
}

// The section word sits between two fixed-length digests, so no language name can be mistaken for
// part of it.
std::string draft_file_name(const std::string& identity, const DraftKey& key) {
    std::string name = text_digest(identity);
    name += '-';
    name += lang_part(key.lang);
    name += '-';
    name += section_name(key.section);
    name += '-';
    name += text_digest(key.file_name);
    // After the fixed-length digest, where no other part can reach; blog drafts keep their names.
    if (key.family == Family::LinkedIn)
        name += LINKEDIN_MARK;
    name += DRAFT_EXTENSION;
    return name;
}

std::string to_hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += HEX_DIGITS[b >> 4];
        out += HEX_DIGITS[b & 0xF];
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high << 4 | low);
    }
    return out;
}

void put_bytes(nlohmann::ordered_json& doc, std::string_view key, const std::string& bytes) {
    if (valid_utf8(bytes))
        doc[std::string(key)] = bytes;
    else
        doc[std::string(key) + std::string(HEX_SUFFIX)] = to_hex(bytes);
}

// Exactly one of the two forms must be there.
std::optional<std::string> get_bytes(const nlohmann::json& doc, std::string_view key) {
    const auto plain = doc.find(std::string(key));
    const auto hex = doc.find(std::string(key) + std::string(HEX_SUFFIX));
    if ((plain == doc.end()) == (hex == doc.end()))
        return std::nullopt;
    if (plain != doc.end())
        return plain->is_string() ? std::optional(plain->get<std::string>()) : std::nullopt;
    return hex->is_string() ? from_hex(hex->get_ref<const std::string&>()) : std::nullopt;
}

Result<std::string> serialize_draft(const std::string& identity, const StoredDraft& draft) {
    nlohmann::ordered_json doc;
    doc[std::string(FORMAT_KEY)] = FORMAT;
    put_bytes(doc, PROJECT_KEY, identity);
    put_bytes(doc, LANG_KEY, draft.key.lang);
    doc[std::string(SECTION_KEY)] = std::string(section_name(draft.key.section));
    put_bytes(doc, FILE_NAME_KEY, draft.key.file_name);
    if (draft.key.family == Family::LinkedIn)
        doc[std::string(FAMILY_KEY)] = "linkedin";
    put_bytes(doc, BASE_DIGEST_KEY, draft.base_digest);
    doc[std::string(TAKEN_AT_KEY)] = draft.taken_at;
    put_bytes(doc, TEXT_KEY, draft.text);
    try {
        return doc.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return unexpected(Error{"The draft could not be encoded.", e.what()});
    }
}

std::optional<std::int64_t> get_time(const nlohmann::json& doc) {
    const auto value = doc.find(std::string(TAKEN_AT_KEY));
    if (value == doc.end() || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return value->get<std::int64_t>();
}

std::optional<StoredDraft> parse_draft(std::string_view text, const std::string& identity) {
    try {
        const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!doc.is_object())
            return std::nullopt;
        const auto format = doc.find(std::string(FORMAT_KEY));
        if (format == doc.end() || !format->is_number_integer() || *format != FORMAT)
            return std::nullopt;
        if (get_bytes(doc, PROJECT_KEY) != identity)
            return std::nullopt;
        const auto section = doc.find(std::string(SECTION_KEY));
        if (section == doc.end() || !section->is_string())
            return std::nullopt;
        auto section_value = section_from_name(section->get_ref<const std::string&>());
        Family family = Family::Blog;
        if (const auto named = doc.find(std::string(FAMILY_KEY)); named != doc.end()) {
            if (*named != "linkedin")
                return std::nullopt;
            family = Family::LinkedIn;
        }
        auto lang = get_bytes(doc, LANG_KEY);
        auto file_name = get_bytes(doc, FILE_NAME_KEY);
        auto base_digest = get_bytes(doc, BASE_DIGEST_KEY);
        auto body = get_bytes(doc, TEXT_KEY);
        auto taken_at = get_time(doc);
        if (!section_value || !lang || !file_name || !base_digest || !body || !taken_at)
            return std::nullopt;
        return StoredDraft{
            DraftKey{std::move(*lang), *section_value, std::move(*file_name), family},
            std::move(*body), std::move(*base_digest), *taken_at};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// As create_directories, but what it makes is owner-only; what is there already is left as it is.
Result<void> make_private_dirs(const fs::path& dir) {
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        struct stat st {};
        if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (::mkdir(partial.c_str(), DRAFT_DIR_MODE) != 0 && errno != EEXIST)
            return fail_os(errno);
    }
    return {};
}

// Makes a removal durable, so that a crash cannot bring back a draft whose post was saved since.
void sync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

} // namespace

std::string project_identity(std::string_view folder) {
    return canonical_folder(folder);
}

fs::path app_state_dir() {
    // "." as the settings file does when no home can be found.
    return state_home().value_or(fs::path(".")) / APP_DIR_NAME;
}

fs::path drafts_dir() {
    return app_state_dir() / DRAFTS_DIR_NAME;
}

std::string text_digest(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    std::string out(16, '0');
    for (auto it = out.rbegin(); it != out.rend(); ++it, hash >>= 4)
        *it = HEX_DIGITS[hash & 0xF];
    return out;
}

fs::path draft_path(std::string_view project_folder, const DraftKey& key) {
    return drafts_dir() / draft_file_name(project_identity(project_folder), key);
}

Result<void> save_draft(std::string_view project_folder, const StoredDraft& draft) {
    const std::string identity = project_identity(project_folder);
    const fs::path dir = drafts_dir();
    const std::string data = TRY(serialize_draft(identity, draft));
    TRY(make_private_dirs(dir));
    // Replace, not through links: a link planted in the drafts directory must not redirect a write.
    return write_file_atomic(dir / draft_file_name(identity, draft.key), data, Existing::Replace,
                             DRAFT_FILE_MODE);
}

Result<void> remove_draft(std::string_view project_folder, const DraftKey& key) {
    const fs::path file = draft_path(project_folder, key);
    if (::unlink(file.c_str()) != 0) {
        // ENOTDIR too: no draft can be below something that is not a directory.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return fail_os(errno);
    }
    sync_dir(file.parent_path());
    return {};
}

std::vector<StoredDraft> load_drafts(std::string_view project_folder) {
    const std::string identity = project_identity(project_folder);
    // Other projects' drafts are not even opened. Temporary files of write_file_atomic end in their
    // random suffix, never in the extension.
    const std::string prefix = text_digest(identity) + "-";
    std::vector<StoredDraft> drafts;
    std::error_code ec;
    for (fs::directory_iterator it(drafts_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(DRAFT_EXTENSION))
            continue;
        auto text = read_text_file(it->path());
        if (!text)
            continue;
        auto draft = parse_draft(*text, identity);
        // A copy under another name would come back after every remove_draft.
        if (draft && draft_file_name(identity, draft->key) == name)
            drafts.push_back(std::move(*draft));
    }
    std::ranges::sort(drafts, {}, &StoredDraft::key);
    return drafts;
}

void remove_draft_leftovers() {
    remove_stale_temporaries(drafts_dir());
}

std::string_view section_name(Section section) {
    switch (section) {
    case Section::Queue:
        return "queue";
    case Section::Published:
        return "published";
    }
    return "queue";
}

std::optional<Section> section_from_name(std::string_view name) {
    for (Section s : {Section::Queue, Section::Published})
        if (section_name(s) == name)
            return s;
    return std::nullopt;
}

} // namespace quill::state
