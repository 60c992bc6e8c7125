#include "state/file_io.hpp"
#include "state/preview_images.hpp"
#include "state/project_config.hpp"

#include <array>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROJECT_FILE_NAME = "quilltide.yaml";
constexpr std::string_view CONTENT_DIR = "content";
constexpr std::string_view LINKEDIN_DIR = "linkedin";
constexpr std::string_view FALLBACK_QUEUE = "queue";
constexpr std::string_view FALLBACK_PUBLISHED = "blog";
constexpr std::string_view LINKEDIN_QUEUE = "queue";
constexpr std::string_view LINKEDIN_PUBLISHED = "published";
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

std::optional<LangPaths> detect_language(const fs::path& lang_dir, std::string_view lang) {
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
        if (is_dir(dir) && dir_has_md_with_frontmatter(dir)) {
            published = content_path_text(lang, candidate);
            break;
        }
    }
    if (!queue && !published)
        return std::nullopt;
    return LangPaths{queue.value_or(content_path_text(lang, FALLBACK_QUEUE)),
                     published.value_or(content_path_text(lang, FALLBACK_PUBLISHED))};
}

ContentPaths detect_layout(const fs::path& folder) {
    ContentPaths layout;
    fs::path content = folder / CONTENT_DIR;
    if (is_dir(content)) {
        std::error_code ec;
        fs::directory_iterator it(content, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Follows symbolic links: a language directory may live elsewhere.
            std::error_code type_ec;
            if (!it->is_directory(type_ec))
                continue;
            std::string lang = utf8_lossy(it->path().filename().native());
            if (lang.size() != 2 && lang.size() != 3)
                continue;
            if (auto paths = detect_language(it->path(), lang))
                layout.langs.emplace(std::move(lang), std::move(*paths));
        }
    }
    if (!layout.langs.empty())
        return layout;

    for (std::string_view candidate : FLAT_CANDIDATES) {
        fs::path dir = folder / candidate;
        if (is_dir(dir) && dir_has_md_with_frontmatter(dir)) {
            layout.langs.emplace(FLAT_LANG,
                                 LangPaths{std::string(FALLBACK_QUEUE), std::string(candidate)});
            break;
        }
    }
    return layout;
}

} // namespace

bool dir_has_md_with_frontmatter(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!has_md_extension(it->path().filename().native()))
            continue;
        // Only the first Markdown entry decides.
        auto text = read_text_file(it->path());
        return text && is_valid_utf8(*text) && text->starts_with("---");
    }
    return false;
}

ProjectConfig ProjectConfig::load(std::string_view project_folder) {
    fs::path folder(project_folder);
    fs::path project_file = folder / PROJECT_FILE_NAME;

    ProjectConfig config = defaults();
    bool may_write = true;
    auto text = read_text_file(project_file);
    if (text) {
        auto parsed = is_valid_utf8(*text) ? parse_project_yaml(*text) : std::nullopt;
        if (parsed) {
            if (parsed->content_paths)
                return std::move(*parsed);
            config = std::move(*parsed);
        } else {
            // Someone's hand-written file we cannot read: never overwrite it.
            may_write = false;
        }
    } else {
        // A file that is there but cannot be read is kept as it is, like an unusable one.
        std::error_code ec;
        if (fs::exists(fs::status(project_file, ec)))
            may_write = false;
    }

    ContentPaths layout = detect_layout(folder);
    if (layout.langs.empty())
        return config;
    config.content_paths = std::move(layout);
    if (!config.static_dirs)
        config.static_dirs = detect_static_dirs(project_folder);
    if (may_write)
        (void)write_file_atomic(project_file, serialize_project_yaml(config),
                                Existing::ReplaceThroughLinks);
    return config;
}

DirPair ProjectConfig::resolve_paths(std::string_view project_folder, std::string_view lang) const {
    fs::path folder(project_folder);
    if (content_paths) {
        auto it = content_paths->langs.find(std::string(lang));
        if (it != content_paths->langs.end())
            return {folder / it->second.queue, folder / it->second.blog};
    }
    fs::path base = folder / CONTENT_DIR / lang;
    return {base / FALLBACK_QUEUE, base / FALLBACK_PUBLISHED};
}

DirPair resolve_linkedin_paths(std::string_view project_folder, std::string_view lang) {
    fs::path base = fs::path(project_folder) / CONTENT_DIR / lang / LINKEDIN_DIR;
    return {base / LINKEDIN_QUEUE, base / LINKEDIN_PUBLISHED};
}

} // namespace quill::state
