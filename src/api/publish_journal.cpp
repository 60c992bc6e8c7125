#include "api/publish_journal.hpp"

#include "api/publication.hpp"
#include "api/trash.hpp"
#include "base/text.hpp"
#include "state/draft_store.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::api {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view JOURNAL_NAME = "publishing.json";
constexpr std::string_view JOURNALS_DIR = "publishing";
constexpr std::string_view FORMAT = "quilltide-publish-1";

// The front matter's title, else the file's name without its extension.
std::string title_of(std::string_view text, const fs::path& source) {
    const state::SiteFrontMatter fm = state::read_site_front_matter(text);
    for (std::string_view key : {std::string_view("title"), std::string_view("topic")})
        if (const std::string* title = fm.find(key); title != nullptr && !title->empty())
            return *title;
    return utf8_lossy(source.stem().native());
}

std::string relative_to(const fs::path& project, const fs::path& path) {
    return path.lexically_relative(project).lexically_normal().string();
}

// A regular file of exactly `size` bytes whose text has `digest`: the whole published copy.
bool holds(const fs::path& path, std::uint64_t size, std::string_view digest) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    const auto text = state::read_text_file(path);
    return text && state::text_digest(*text) == digest;
}

bool is_there(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    const auto left = state::read_text_file(a);
    const auto right = state::read_text_file(b);
    return left && right && *left == *right;
}

// The note's paths stay below the project; a generator's blog may come with a note planted in its
// ".quilltide/", so there they must also resolve inside it.
std::optional<fs::path> inside(const fs::path& project, std::string_view relative, bool resolve) {
    if (!state::is_relative_below(relative))
        return std::nullopt;
    const fs::path path = project / relative;
    if (!resolve)
        return path;
    std::error_code ec;
    const fs::path root = fs::canonical(project, ec);
    const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec)
        return std::nullopt;
    const std::string below = parent.lexically_relative(root).string();
    if (below.empty() || below == ".." || below.starts_with("../"))
        return std::nullopt;
    return path;
}

void remove_note(const fs::path& journal) {
    if (::unlink(journal.c_str()) != 0)
        return;
    // Durable, so that a crash cannot bring back a note of a finished publication.
    const int fd = ::open(journal.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

std::optional<PublishIntent> read_note(const fs::path& journal) {
    struct stat st {};
    // A note is a few hundred bytes; anything else at its name is not ours.
    constexpr off_t NOTE_LIMIT = 64 * 1024;
    if (::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > NOTE_LIMIT)
        return std::nullopt;
    const auto text = state::read_text_file(journal);
    if (!text)
        return std::nullopt;
    const auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || doc.value("format", "") != FORMAT)
        return std::nullopt;
    auto text_of = [&](const char* key) {
        const auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto size = doc.find("published_size");
    if (size == doc.end() || !size->is_number_unsigned())
        return std::nullopt;
    PublishIntent intent{text_of("title"),
                         text_of("source"),
                         text_of("destination"),
                         text_of("published_digest"),
                         size->get<std::uint64_t>(),
                         text_of("source_teaser"),
                         text_of("destination_teaser"),
                         doc.value("asset_folder", false),
                         doc.value("back_to_queue", false)};
    if (intent.source.empty() || intent.destination.empty())
        return std::nullopt;
    return intent;
}

Result<void> write_note(const fs::path& journal, const PublishIntent& intent) {
    nlohmann::ordered_json doc;
    doc["format"] = FORMAT;
    doc["title"] = intent.title;
    doc["source"] = intent.source;
    doc["destination"] = intent.destination;
    doc["published_digest"] = intent.published_digest;
    doc["published_size"] = intent.published_size;
    doc["source_teaser"] = intent.source_teaser;
    doc["destination_teaser"] = intent.destination_teaser;
    doc["asset_folder"] = intent.asset_folder;
    // Only where it says something: a publication's note reads as it always did.
    if (intent.back_to_queue)
        doc["back_to_queue"] = true;
    // The app's own folders: in the project (generators' blogs) or the user's state folder.
    std::error_code made;
    std::filesystem::create_directories(journal.parent_path(), made);
    if (made)
        return fail_os(made.value());
    // Bytes that are not UTF-8 in a name become U+FFFD: such a note names no file and is ignored.
    return state::write_file_atomic(
        journal, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
        state::Existing::Replace, 0600);
}

} // namespace

fs::path publish_journal_path(std::string_view project_folder, const state::ProjectConfig& config) {
    if (config.kind().app_files == state::AppFiles::AppFolder)
        return fs::path(project_folder) / state::APP_FOLDER / JOURNAL_NAME;
    return state::app_state_dir() / JOURNALS_DIR /
           (state::text_digest(state::project_identity(project_folder)) + ".json");
}

Result<void> record_publish_intent(const fs::path& journal, const PublishIntent& intent) {
    return write_note(journal, intent);
}

std::optional<PublishIntent> read_publish_intent(const fs::path& journal) {
    return read_note(journal);
}

Result<Publication> publish_journaled(std::string_view project_folder,
                                      const state::ProjectConfig& config, const PublishMove& move) {
    const fs::path project(project_folder);
    const state::ProjectBounds bounds(project_folder, config);
    // Checked before any step, so that a refusal leaves everything as it was.
    TRY(bounds.check(move.source));
    TRY(check_not_linked_outside(bounds, move.source));
    TRY(bounds.check(move.destination));
    TRY(make_directories(bounds, move.destination.parent_path()));
    const std::string text = TRY(state::read_file_of(move.source, state::ReadKind::Post));
    if (!valid_utf8(text))
        return fail_os(EILSEQ);
    const std::string published = move.rewrite(text);
    PublishIntent intent{title_of(text, move.source), relative_to(project, move.source),
                         relative_to(project, move.destination), state::text_digest(published),
                         published.size()};
    if (!move.source_teaser.empty()) {
        intent.source_teaser = relative_to(project, move.source_teaser);
        intent.destination_teaser = relative_to(project, move.destination_teaser);
    }
    intent.asset_folder = move.asset_folder;
    intent.back_to_queue = move.back_to_queue;
    const bool teaser_there = !move.source_teaser.empty() && is_there(move.source_teaser);
    const fs::path journal = publish_journal_path(project_folder, config);
    TRY(write_note(journal, intent));
    auto moved = move_text(bounds, move.source, move.destination.parent_path(), move.destination,
                           published, move.trashed_first);
    if (!moved) {
        if (!holds(move.destination, published.size(), intent.published_digest))
            remove_note(journal);
        return unexpected(std::move(moved).error());
    }
    if (!move.source_teaser.empty())
        move_teaser_file(bounds, move.source_teaser, move.destination_teaser);
    if (move.asset_folder)
        move_asset_folder(bounds, move.source, move.destination);
    remove_note(journal);
    return Publication{std::move(intent), text, teaser_there, std::move(*moved)};
}

Publication rewritten_in_place(std::string_view project_folder, const fs::path& post,
                               std::string original_text, std::string_view new_text) {
    const std::string place = relative_to(fs::path(project_folder), post);
    PublishIntent intent{title_of(original_text, post), place, place, state::text_digest(new_text),
                         new_text.size()};
    return Publication{std::move(intent), std::move(original_text)};
}

Result<void> undo_publication(std::string_view project_folder, const state::ProjectConfig& config,
                              const Publication& done) {
    const fs::path project(project_folder);
    const PublishIntent& moved = done.moved;
    const auto now = inside(project, moved.destination, false);
    const auto back = inside(project, moved.source, false);
    if (!now || !back)
        return fail("Invalid file name: \"" + moved.destination + "\"");
    if (!holds(*now, moved.published_size, moved.published_digest))
        return fail(utf8_lossy(now->native()) + " changed since; it stays as it is.");
    const state::ProjectBounds bounds(project_folder, config);
    if (moved.source == moved.destination)
        return state::write_inside(bounds, *now, done.original_text,
                                   state::Existing::ReplaceThroughLinks);
    const std::string original = done.original_text;
    PublishMove reverse{*now, *back, [&original](std::string_view) { return original; }};
    if (done.teaser_moved) {
        reverse.source_teaser = project / moved.destination_teaser;
        reverse.destination_teaser = project / moved.source_teaser;
    }
    reverse.asset_folder = moved.asset_folder;
    reverse.back_to_queue = !moved.back_to_queue;
    TRY(publish_journaled(project_folder, config, reverse));
    if (done.replaced.files.empty())
        return {};
    return undo_removal(done.replaced);
}

std::string interrupted_publication_notice(std::string_view title) {
    return "Publishing " + std::string(title) +
           " was interrupted; the queued copy went to the trash.";
}

std::string interrupted_unpublication_notice(std::string_view title) {
    return "Unpublishing " + std::string(title) +
           " was interrupted; the published copy went to the trash.";
}

std::optional<std::string> finish_interrupted_publication(std::string_view project_folder,
                                                          const state::ProjectConfig& config) {
    const fs::path journal = publish_journal_path(project_folder, config);
    state::remove_stale_temporaries(journal.parent_path(), journal.filename().string());
    const auto intent = read_note(journal);
    if (!intent) {
        if (is_there(journal))
            remove_note(journal);
        return std::nullopt;
    }
    const fs::path project(project_folder);
    const state::ProjectBounds bounds(project_folder, config);
    const bool planted = config.kind().app_files == state::AppFiles::AppFolder;
    const auto source = inside(project, intent->source, planted);
    const auto destination = inside(project, intent->destination, planted);
    if (!source || !destination ||
        !holds(*destination, intent->published_size, intent->published_digest)) {
        // Cut short before its copy was in place: the queued post is as it was.
        remove_note(journal);
        return std::nullopt;
    }
    bool trashed = false;
    if (is_there(*source)) {
        if (!move_to_trash(source->string()))
            return std::nullopt;
        trashed = true;
    }
    if (!intent->source_teaser.empty()) {
        const auto teaser = inside(project, intent->source_teaser, planted);
        const auto moved_teaser = inside(project, intent->destination_teaser, planted);
        if (teaser && moved_teaser && is_there(*teaser)) {
            if (is_there(*moved_teaser) && same_bytes(*teaser, *moved_teaser)) {
                if (!move_to_trash(teaser->string()))
                    return std::nullopt;
                trashed = true;
            } else {
                move_teaser_file(bounds, *teaser, *moved_teaser);
            }
        }
    }
    if (intent->asset_folder)
        move_asset_folder(bounds, *source, *destination);
    remove_note(journal);
    if (!trashed)
        return std::nullopt;
    return intent->back_to_queue ? interrupted_unpublication_notice(intent->title)
                                 : interrupted_publication_notice(intent->title);
}

} // namespace quill::api
