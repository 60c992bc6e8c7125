#include "api/publication.hpp"

#include "api/trash.hpp"
#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quill::api {

namespace {

bool is_plain_component(std::string_view name) {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would stop before it.
    // "a/b" and ".." are refused, "a..b" passes.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The files that a publication replaces; missing ones are skipped. When the queue and the
// published directory are one folder, the destination is the post being published: nothing is
// trashed and the write then refuses the existing name.
Result<std::vector<TrashedFile>> trash_replaced(const state::ProjectBounds& bounds,
                                                const std::filesystem::path& source,
                                                const std::filesystem::path& destination,
                                                std::span<const std::filesystem::path> files) {
    struct stat source_stat {};
    struct stat destination_stat {};
    if (::stat(source.c_str(), &source_stat) != 0)
        return fail_os(errno);
    std::vector<TrashedFile> trashed;
    if (::stat(destination.c_str(), &destination_stat) == 0 &&
        source_stat.st_dev == destination_stat.st_dev &&
        source_stat.st_ino == destination_stat.st_ino)
        return trashed;
    for (const auto& file : files) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return fail_os(errno);
        }
        trashed.push_back(TRY(move_to_trash(bounds, file.string())));
    }
    return trashed;
}

} // namespace

bool is_later_date(const std::string* date, std::string_view today) {
    return date != nullptr && begins_with_calendar_date(*date) &&
           std::string_view(*date).substr(0, 10) > today;
}

std::string mark_published(std::string_view text, std::string_view today) {
    namespace key = state::front_matter_key;
    // A date the user set ahead is the publication's own: it is kept.
    const state::SiteFrontMatter fm = state::read_site_front_matter(text);
    const std::string* date = fm.find(key::DATE);
    const std::array<state::FrontMatterRewrite, 2> rewrites{{
        {key::STATUS, state::PUBLISHED_STATUS, state::DRAFT_STATUS},
        {key::DATE, today},
    }};
    return state::rewrite_front_matter(
        text, std::span(rewrites).first(is_later_date(date, today) ? 1 : 2));
}

std::string mark_draft(std::string_view text) {
    const std::array<state::FrontMatterRewrite, 1> back{
        {{state::front_matter_key::STATUS, state::DRAFT_STATUS}}};
    return state::rewrite_front_matter(text, back);
}

Result<void> check_lang_code(std::string_view lang) {
    if (!is_plain_component(lang))
        return fail("Invalid language code: \"" + std::string(lang) + "\"");
    return {};
}

Result<void> check_post_path(std::string_view relative) {
    // Unlike check_file_name, this lets subdirectories through, provided the path stays below its
    // base.
    if (!state::is_relative_below(relative))
        return fail("Invalid file name: \"" + std::string(relative) + "\"");
    return {};
}

Result<void> check_file_name(std::string_view file_name) {
    if (!is_plain_component(file_name))
        return fail("Invalid file name: \"" + std::string(file_name) + "\"");
    return {};
}

Result<void> check_post_name(const state::ProjectConfig& config, std::string_view file_name) {
    return config.kind().posts == state::PostFiles::ContentTree ? check_post_path(file_name)
                                                                : check_file_name(file_name);
}

Result<void> make_directories(const state::ProjectBounds& bounds,
                              const std::filesystem::path& dir) {
    if (!bounds.holds_folder(dir))
        return fail(state::outside_project_message(dir));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return fail_os(ec.value());
    return {};
}

Result<void> remove_file(const state::ProjectBounds& bounds, const std::filesystem::path& path) {
    TRY(bounds.check(path));
    // unlink, not std::filesystem::remove: a missing file is an error here, and a directory of
    // the same name is never removed.
    if (::unlink(path.c_str()) != 0)
        return fail_os(errno);
    return {};
}

Result<void> check_not_linked_outside(const state::ProjectBounds& bounds,
                                      const std::filesystem::path& post) {
    if (state::is_linked_outside(bounds, post))
        return fail("Refused: " + utf8_lossy(post.native()) +
                    " is a link to a file outside the project; it is opened read-only.");
    return {};
}

Result<void> move_to_published(const state::ProjectBounds& bounds,
                               const std::filesystem::path& source,
                               const std::filesystem::path& published_dir,
                               const std::filesystem::path& destination, std::string_view today,
                               std::span<const std::filesystem::path> trashed_first) {
    const std::string day(today);
    return move_rewritten(
        bounds, source, published_dir, destination,
        [&day](std::string_view text) { return mark_published(text, day); }, trashed_first);
}

Result<void> move_rewritten(const state::ProjectBounds& bounds, const std::filesystem::path& source,
                            const std::filesystem::path& published_dir,
                            const std::filesystem::path& destination,
                            const std::function<std::string(std::string_view)>& rewrite,
                            std::span<const std::filesystem::path> trashed_first) {
    // Checked before any step, so that a refusal leaves everything as it was.
    TRY(bounds.check(source));
    TRY(check_not_linked_outside(bounds, source));
    TRY(bounds.check(destination));
    TRY(make_directories(bounds, published_dir));
    const std::string text = TRY(state::read_file_of(source, state::ReadKind::Post));
    if (!valid_utf8(text))
        return fail_os(EILSEQ);
    TRY(move_text(bounds, source, published_dir, destination, rewrite(text), trashed_first));
    return {};
}

Result<Removal> move_text(const state::ProjectBounds& bounds, const std::filesystem::path& source,
                          const std::filesystem::path& published_dir,
                          const std::filesystem::path& destination, std::string_view published_text,
                          std::span<const std::filesystem::path> trashed_first) {
    TRY(make_directories(bounds, published_dir));
    // Written before anything is trashed: a full disk must not cost the published post its place.
    auto staged =
        TRY(state::stage_inside(bounds, destination, published_text, state::Existing::Refuse));
    std::vector<TrashedFile> trashed =
        TRY(trash_replaced(bounds, source, destination, trashed_first));
    TRY(staged.commit());
    TRY(remove_file(bounds, source));
    // The post first, as a removal holds it: trashed after what belongs to it.
    std::ranges::reverse(trashed);
    return Removal{std::move(trashed)};
}

void move_teaser_file(const state::ProjectBounds& bounds, const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
    if (!bounds.check(source))
        return;
    auto text = state::read_file_of(source, state::ReadKind::Teaser);
    if (!text)
        return;
    if (!make_directories(bounds, destination.parent_path()))
        return;
    if (state::write_inside(bounds, destination, *text, state::Existing::Replace))
        (void)remove_file(bounds, source);
}

void move_asset_folder(const state::ProjectBounds& bounds, const std::filesystem::path& source_post,
                       const std::filesystem::path& destination_post) {
    const std::filesystem::path from = std::filesystem::path(source_post).replace_extension();
    const std::filesystem::path to = std::filesystem::path(destination_post).replace_extension();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::lstat(to.c_str(), &st) == 0)
        return;
    if (!bounds.check(from) || !bounds.check(to))
        return;
    // Same file system: both are below the blog's source folder.
    (void)::rename(from.c_str(), to.c_str());
}

} // namespace quill::api
