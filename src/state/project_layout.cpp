// Finding where a project keeps its posts when its project file does not say.

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/folder_walk.hpp"
#include "state/project_config.hpp"

#include <array>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

// The one language of a flat layout.
constexpr std::string_view FLAT_LANG = "fr";

constexpr std::array<std::string_view, 3> QUEUE_CANDIDATES = {"queue", "draft", "drafts"};
constexpr std::array<std::string_view, 3> PUBLISHED_CANDIDATES = {"blog", "published", "posts"};
constexpr std::array<std::string_view, 4> FLAT_CANDIDATES = {"posts", "_posts", "blog", "articles"};

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// ".md" after the last dot; a name that is only ".md" has no extension.
bool has_md_extension(std::string_view name) {
    return name.size() > 3 && name.substr(name.size() - 3) == ".md";
}

std::string content_path_text(std::string_view lang, std::string_view dir) {
    std::string out(CONTENT_DIR);
    out += '/';
    out += lang;
    out += '/';
    out += dir;
    return out;
}

bool has_md_with_frontmatter(const fs::path& dir, WalkBudget& walks) {
    FolderWalk folders(walks);
    for (const WalkEntry& entry : folders.list(dir).value_or(std::vector<WalkEntry>{})) {
        if (!has_md_extension(entry.name))
            continue;
        // Only the first Markdown entry decides.
        auto text = read_file_of(dir / entry.name, ReadKind::Post);
        return text && valid_utf8(*text) && text->starts_with("---");
    }
    return false;
}

std::optional<LangPaths> detect_language(const fs::path& lang_dir, std::string_view lang,
                                         WalkBudget& walks) {
    std::optional<std::string> queue;
    for (std::string_view candidate : QUEUE_CANDIDATES) {
        if (is_dir(lang_dir / candidate)) {
            queue = content_path_text(lang, candidate);
            break;
        }
    }
    std::optional<std::string> published;
    for (std::string_view candidate : PUBLISHED_CANDIDATES) {
        fs::path dir = lang_dir / candidate;
        if (is_dir(dir) && has_md_with_frontmatter(dir, walks)) {
            published = content_path_text(lang, candidate);
            break;
        }
    }
    if (!queue && !published)
        return std::nullopt;
    return LangPaths{queue.value_or(content_path_text(lang, FALLBACK_QUEUE)),
                     published.value_or(content_path_text(lang, FALLBACK_PUBLISHED))};
}

} // namespace

ContentPaths detect_layout(const fs::path& folder) {
    ContentPaths layout = detect_language_layout(folder);
    return layout.langs.empty() ? detect_flat_layout(folder) : layout;
}

ContentPaths detect_language_layout(const fs::path& folder) {
    WalkBudget walks(folder);
    return detect_language_layout(folder, walks);
}

ContentPaths detect_language_layout(const fs::path& folder, WalkBudget& walks) {
    ContentPaths layout;
    fs::path content = folder / CONTENT_DIR;
    FolderWalk folders(walks);
    for (const WalkEntry& entry : folders.list(content).value_or(std::vector<WalkEntry>{})) {
        // A language folder may be a link, to a folder inside the project.
        if (!entry.is_dir || !walks.resolve_inside(content / entry.name))
            continue;
        std::string lang = utf8_lossy(entry.name);
        if (lang.size() != 2 && lang.size() != 3)
            continue;
        if (auto paths = detect_language(content / entry.name, lang, walks))
            layout.langs.emplace(std::move(lang), std::move(*paths));
    }
    return layout;
}

ContentPaths detect_flat_layout(const fs::path& folder) {
    WalkBudget walks(folder);
    return detect_flat_layout(folder, walks);
}

ContentPaths detect_flat_layout(const fs::path& folder, WalkBudget& walks) {
    ContentPaths layout;
    for (std::string_view candidate : FLAT_CANDIDATES) {
        fs::path dir = folder / candidate;
        if (is_dir(dir) && has_md_with_frontmatter(dir, walks)) {
            layout.langs.emplace(FLAT_LANG,
                                 LangPaths{std::string(FALLBACK_QUEUE), std::string(candidate)});
            break;
        }
    }
    return layout;
}

bool dir_has_md_with_frontmatter(const fs::path& dir) {
    WalkBudget walks(dir);
    return has_md_with_frontmatter(dir, walks);
}

} // namespace quill::state
