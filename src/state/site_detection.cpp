#include "state/site_detection.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/folder_walk.hpp"
#include "state/language_names.hpp"
#include "state/site_posts.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

namespace quill::state {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

json from_yaml(const YAML::Node& node) {
    if (node.IsMap()) {
        json out = json::object();
        for (const auto& pair : node)
            if (pair.first.IsScalar())
                out[pair.first.Scalar()] = from_yaml(pair.second);
        return out;
    }
    if (node.IsSequence()) {
        json out = json::array();
        for (const auto& item : node)
            out.push_back(from_yaml(item));
        return out;
    }
    if (node.IsScalar())
        return node.Scalar();
    return nullptr;
}

// A generator's config file as one tree, whatever its format. One that does not parse is an
// error naming the file, the line and the parser's words; one that cannot be read is empty.
Result<json> read_config(const fs::path& folder, const fs::path& path) {
    auto text = read_file_of(path, ReadKind::Config);
    if (!text || !valid_utf8(*text))
        return json::object();
    const std::string ext = path.extension().string();
    const std::string name = utf8_lossy(path.lexically_relative(folder).native());
    auto at_line = [&](std::size_t line, std::string_view message) {
        return fail(name + ", line " + std::to_string(line) + ": " + std::string(message));
    };
    try {
        if (ext == ".toml") {
            std::ostringstream out;
            out << toml::json_formatter{toml::parse(*text)};
            return json::parse(out.str());
        }
        if (ext == ".json") {
            json tree = json::parse(*text);
            return tree.is_object() ? tree : json::object();
        }
        json tree = from_yaml(YAML::Load(*text));
        return tree.is_object() ? tree : json::object();
    } catch (const toml::parse_error& e) {
        return at_line(e.source().begin.line, e.description());
    } catch (const YAML::Exception& e) {
        return at_line(static_cast<std::size_t>(e.mark.line) + 1, e.msg);
    } catch (const json::parse_error& e) {
        const std::size_t upto = std::min<std::size_t>(e.byte, text->size());
        return at_line(1 + std::count(text->begin(), text->begin() + upto, '\n'), e.what());
    } catch (const std::exception& e) {
        return fail(name + ": " + e.what());
    }
}

// The text at `keys` (each looked up case-insensitively); an object's "name" stands for it.
std::string text_at(const json& root, std::initializer_list<std::string_view> keys) {
    const json* node = &root;
    for (std::string_view key : keys) {
        if (!node->is_object())
            return {};
        const json* next = nullptr;
        for (const auto& [name, value] : node->items())
            if (std::ranges::equal(name, key, [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                next = &value;
                break;
            }
        if (next == nullptr)
            return {};
        node = next;
    }
    if (node->is_string())
        return node->get<std::string>();
    if (node->is_object() && node->contains("name") && (*node)["name"].is_string())
        return (*node)["name"].get<std::string>();
    if (node->is_array() && !node->empty() && node->front().is_string())
        return node->front().get<std::string>();
    return {};
}

std::string first_of(const json& root,
                     std::initializer_list<std::initializer_list<std::string_view>> paths) {
    for (auto path : paths)
        if (auto text = text_at(root, path); !text.empty())
            return text;
    return {};
}

// "en-us" and "en_GB" are English, "zh-CN" Chinese: a language is its two- or three-letter code.
// The language part of a locale or key, lowercased: "de" for "de-DE", "pt" for "pt_BR".
std::string language_part(std::string_view value) {
    std::string code;
    for (char c : value) {
        if (c == '-' || c == '_')
            break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string language_code(std::string_view value, std::string_view fallback) {
    std::string code = language_part(value);
    return is_known_language(code) ? code : std::string(fallback);
}

// A language key the generator's config declares for its own content (Hugo's and Zola's
// languages and their default): the generator uses it as written in file suffixes and folders,
// so any two or three letters stand, known to ICU or not ("cn").
std::string declared_language(std::string_view value, std::string_view fallback) {
    std::string code = language_part(value);
    const bool letters = (code.size() == 2 || code.size() == 3) &&
                         std::ranges::all_of(code, [](char c) { return c >= 'a' && c <= 'z'; });
    return letters ? code : std::string(fallback);
}

std::optional<fs::path> first_file(const fs::path& folder,
                                   std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (is_file(folder / name))
            return folder / name;
    return std::nullopt;
}

std::string join(std::string_view a, std::string_view b) {
    if (a.empty() || a == ".")
        return std::string(b);
    if (b.empty())
        return std::string(a);
    return std::string(a) + "/" + std::string(b);
}

// A folder named by a blog's config is taken only below the project: a cloned blog's config must
// not point the app's reads and writes elsewhere.
std::string folder_below(std::string text) {
    while (text.ends_with('/'))
        text.pop_back();
    while (text.starts_with("./"))
        text.erase(0, 2);
    return is_relative_below(text) ? text : std::string();
}

struct Census {
    std::size_t posts = 0;
    std::size_t toml = 0;
    std::size_t bundles = 0;
    std::size_t pub_date = 0;
};

// A sample of the posts, to write new ones the way the blog already does.
Census take_census(const fs::path& folder, const SiteKind& kind,
                   const std::vector<std::string>& dirs, WalkBudget& walks) {
    constexpr std::size_t SAMPLE = 40;
    Census census;
    for (const std::string& dir : dirs) {
        for (const std::string& file : site_markdown_files(folder / dir, kind, walks)) {
            if (census.posts == SAMPLE)
                return census;
            ++census.posts;
            const std::string name = file.substr(file.rfind('/') + 1);
            if (name.starts_with("index.") && file.find('/') != std::string::npos)
                ++census.bundles;
            auto text = read_file_of(folder / dir / file, ReadKind::Post);
            if (!text)
                continue;
            const SiteFrontMatter fm = read_site_front_matter(*text);
            if (fm.format == FrontMatterFormat::Toml)
                ++census.toml;
            if (fm.find("pubDate") != nullptr)
                ++census.pub_date;
        }
    }
    return census;
}

std::vector<std::string> census_dirs(const DetectedSite& site) {
    std::vector<std::string> dirs;
    for (const auto& [code, paths] : site.paths.langs) {
        dirs.push_back(paths.blog);
        if (site.rules.kind().drafts_by_folder)
            dirs.push_back(paths.queue);
    }
    std::ranges::sort(dirs);
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    return dirs;
}

void apply_census(DetectedSite& site, const fs::path& folder, WalkBudget& walks) {
    const SiteKind& kind = site.rules.kind();
    const Census census = take_census(folder, kind, census_dirs(site), walks);
    site.rules.front_matter = census.posts == 0                ? kind.usual_format
                              : census.toml * 2 > census.posts ? FrontMatterFormat::Toml
                                                               : FrontMatterFormat::Yaml;
    site.rules.bundles = census.posts > 0 && census.bundles * 2 > census.posts;
    if (census.pub_date * 2 > census.posts)
        site.rules.date_key = "pubDate";
}

std::vector<std::string> subfolders(const fs::path& root, WalkBudget& walks) {
    std::vector<std::string> names;
    FolderWalk folders(walks);
    for (WalkEntry& entry : folders.list(root).value_or(std::vector<WalkEntry>{})) {
        std::string& name = entry.name;
        if (entry.is_dir && !name.starts_with(".") && !name.starts_with("_") &&
            name != "node_modules")
            names.push_back(std::move(name));
    }
    std::ranges::sort(names);
    return names;
}

// The posts right in `dir`, from one listing: walking its whole tree again would spend the open's
// budget of entries a second time.
std::size_t posts_directly_in(const fs::path& dir, const SiteKind& kind, WalkBudget& walks) {
    FolderWalk folders(walks);
    return std::ranges::count_if(
        folders.list(dir).value_or(std::vector<WalkEntry>{}), [&](const WalkEntry& entry) {
            return !entry.is_dir && !entry.name.starts_with('.') &&
                   !entry.name.starts_with("_index") && is_post_file_name(kind, entry.name);
        });
}

// The folder below `root` (relative to it, "" for itself) where most posts are: the blog's
// section among other pages, where a new post goes when the config does not say.
std::string busiest_folder(const fs::path& root, const SiteKind& kind, WalkBudget& walks,
                           int depth = 1) {
    std::string best;
    std::size_t most = 0;
    for (const std::string& name : subfolders(root, walks)) {
        const std::size_t count = site_markdown_files(root / name, kind, walks).size();
        if (count > most) {
            most = count;
            best = name;
        }
    }
    if (best.empty() || posts_directly_in(root, kind, walks) > most)
        return {};
    if (depth > 1) {
        const std::string inner = busiest_folder(root / best, kind, walks, depth - 1);
        if (!inner.empty() && posts_directly_in(root / best, kind, walks) == 0)
            return join(best, inner);
    }
    return best;
}

// Folders named by a language code directly inside `root` that hold posts: a blog's languages
// kept apart by folder.
std::vector<std::string> language_folders(const fs::path& root, const SiteKind& kind,
                                          WalkBudget& walks) {
    std::vector<std::string> out;
    for (const std::string& name : subfolders(root, walks))
        if (is_known_language(name) && !site_markdown_files(root / name, kind, walks).empty())
            out.push_back(name);
    return out;
}

// Posts under `posts_dir` (relative), split into language folders when it has them.
void posts_in(DetectedSite& site, const fs::path& folder, const std::string& posts_dir,
              WalkBudget& walks) {
    auto langs = language_folders(folder / posts_dir, site.rules.kind(), walks);
    if (!langs.empty()) {
        site.rules.languages_by = LanguageRule::Folder;
        for (const std::string& code : langs) {
            const std::string dir = join(posts_dir, code);
            site.paths.langs[code] = LangPaths{dir, dir};
        }
        if (!site.paths.langs.contains(site.rules.language))
            site.rules.language = langs.front();
        return;
    }
    site.rules.languages_by = LanguageRule::Single;
    site.paths.langs[site.rules.language] = LangPaths{posts_dir, posts_dir};
}

using Detected = Result<std::optional<DetectedSite>>;

// The languages a Hugo or Zola config declares ("[languages.fr]"), with the keys of each.
std::vector<std::pair<std::string, const json*>> declared_languages(const json& config) {
    std::vector<std::pair<std::string, const json*>> out;
    if (config.contains("languages") && config["languages"].is_object())
        for (const auto& [key, value] : config["languages"].items()) {
            std::string code = declared_language(key, "");
            if (!code.empty())
                out.emplace_back(std::move(code), &value);
        }
    return out;
}

// Hugo and Zola: every section of the content folder, the root's pages included; translations as
// "x.fr.md", or (Hugo's "contentDir" per language) one content folder per language. A new post
// goes to the main section.
DetectedSite content_sections(const fs::path& folder, const json& config, Generator generator,
                              std::string language, const std::string& content,
                              std::string main_section, WalkBudget& walks) {
    DetectedSite site;
    site.rules.generator = generator;
    site.rules.language = language;
    site.static_dirs = {"static"};
    const SiteKind& kind = site.rules.kind();
    const auto declared = declared_languages(config);
    auto section_in = [&](const std::string& dir) {
        if (!main_section.empty() && is_dir(folder / dir / main_section))
            return join(dir, main_section);
        return join(dir, busiest_folder(folder / dir, kind, walks));
    };
    std::map<std::string, std::string> own_dirs;
    for (const auto& [code, value] : declared)
        if (value->is_object() && value->contains("contentDir") &&
            (*value)["contentDir"].is_string())
            if (std::string dir = folder_below((*value)["contentDir"].get<std::string>());
                !dir.empty() && is_dir(folder / dir))
                own_dirs[code] = dir;
    if (!own_dirs.empty()) {
        site.rules.languages_by = LanguageRule::Folder;
        for (const auto& [code, value] : declared) {
            const std::string dir = own_dirs.contains(code) ? own_dirs[code] : content;
            site.paths.langs[code] = LangPaths{section_in(dir), dir};
        }
        if (!site.paths.langs.contains(language))
            site.paths.langs[language] = LangPaths{section_in(content), content};
    } else {
        site.rules.languages_by = LanguageRule::FileSuffix;
        const LangPaths paths{section_in(content), content};
        site.paths.langs[language] = paths;
        for (const auto& [code, value] : declared)
            site.paths.langs[code] = paths;
    }
    apply_census(site, folder, walks);
    return site;
}

// A site title kept per language ("[languages.fr] title = ..."), for the main language.
std::string language_title(const json& config, std::string_view language) {
    for (const auto& [code, value] : declared_languages(config))
        if (code == language)
            if (auto title = text_at(*value, {"title"}); !title.empty())
                return title;
    return {};
}

Detected detect_hugo_or_zola(const fs::path& folder, WalkBudget& walks) {
    auto file = first_file(folder, {"hugo.toml", "hugo.yaml", "hugo.yml", "hugo.json",
                                    "config.toml", "config.yaml", "config.yml",
                                    "config/_default/hugo.toml", "config/_default/config.toml",
                                    "config/_default/hugo.yaml", "config/_default/config.yaml"});
    if (!file)
        return std::optional<DetectedSite>();
    // "config.yaml" alone could be anything: Hugo's only with a content folder.
    const bool named_hugo = file->filename().string().starts_with("hugo.");
    if (!named_hugo && !is_dir(folder / "content") && !is_dir(folder / "config"))
        return std::optional<DetectedSite>();
    const json config = TRY(read_config(folder, *file));
    const bool zola = file->filename() == "config.toml" && config.contains("base_url");
    if (zola) {
        const std::string language = declared_language(text_at(config, {"default_language"}), "en");
        DetectedSite site =
            content_sections(folder, config, Generator::Zola, language, "content", "", walks);
        site.identity = {first_of(config, {{"title"}, {"extra", "title"}}),
                         text_at(config, {"base_url"}),
                         first_of(config, {{"author"}, {"extra", "author"}})};
        if (site.identity.name.empty())
            site.identity.name = language_title(config, language);
        return std::optional(std::move(site));
    }
    std::string content = folder_below(text_at(config, {"contentDir"}));
    if (content.empty())
        content = "content";
    if (!is_dir(folder / content))
        return std::optional<DetectedSite>();
    std::string language = declared_language(text_at(config, {"defaultContentLanguage"}), "");
    if (language.empty())
        language = language_code(text_at(config, {"languageCode"}), "en");
    DetectedSite site =
        content_sections(folder, config, Generator::Hugo, language, content,
                         folder_below(text_at(config, {"params", "mainSections"})), walks);
    site.identity = {text_at(config, {"title"}), text_at(config, {"baseURL"}),
                     first_of(config, {{"params", "author"}, {"author"}})};
    site.rules.builds_future =
        config.contains("buildFuture") &&
        ((config["buildFuture"].is_boolean() && config["buildFuture"].get<bool>()) ||
         text_at(config, {"buildFuture"}) == "true");
    if (site.identity.name.empty())
        site.identity.name = first_of(config, {{"params", "title"}});
    if (site.identity.name.empty())
        site.identity.name = language_title(config, language);
    return std::optional(std::move(site));
}

// Jekyll and Hexo: published posts in "_posts", drafts in "_drafts".
Detected detect_jekyll_or_hexo(const fs::path& folder, WalkBudget& walks) {
    if (!is_file(folder / "_config.yml"))
        return std::optional<DetectedSite>();
    const json config = TRY(read_config(folder, folder / "_config.yml"));
    const bool hexo = config.contains("source_dir") || is_dir(folder / "source/_posts");
    DetectedSite site;
    site.rules.front_matter = FrontMatterFormat::Yaml;
    site.identity = {text_at(config, {"title"}), text_at(config, {"url"}),
                     text_at(config, {"author"})};
    if (hexo) {
        std::string source = folder_below(text_at(config, {"source_dir"}));
        if (source.empty())
            source = "source";
        site.rules.generator = Generator::Hexo;
        site.rules.language = language_code(text_at(config, {"language"}), "en");
        site.rules.languages_by = LanguageRule::FrontMatter;
        // Hexo names published posts by ":title.md" unless the blog asks for the date first.
        site.rules.dated_names = text_at(config, {"new_post_name"}).starts_with(":year");
        site.static_dirs = {source};
        const LangPaths paths{source + "/_drafts", source + "/_posts"};
        site.paths.langs[site.rules.language] = paths;
        // The other languages, where a post says it is in one.
        const SiteKind& kind = site.rules.kind();
        for (const std::string& dir : {paths.queue, paths.blog})
            for (const std::string& file : site_markdown_files(folder / dir, kind, walks)) {
                auto text = read_file_of(folder / dir / file, ReadKind::Post);
                if (!text)
                    continue;
                auto fm = read_site_front_matter(*text);
                const std::string* lang = fm.find("lang");
                if (lang == nullptr)
                    lang = fm.find("language");
                if (lang != nullptr)
                    if (std::string code = language_code(*lang, ""); !code.empty())
                        site.paths.langs[code] = paths;
            }
    } else {
        site.rules.generator = Generator::Jekyll;
        site.rules.language = language_code(text_at(config, {"lang"}), "en");
        site.rules.languages_by = LanguageRule::Single;
        site.rules.dated_names = true;
        site.rules.builds_future = text_at(config, {"future"}) == "true" ||
                                   (config.contains("future") && config["future"].is_boolean() &&
                                    config["future"].get<bool>());
        site.static_dirs = {""};
        site.paths.langs[site.rules.language] = LangPaths{"_drafts", "_posts"};
    }
    return std::optional(std::move(site));
}

Detected detect_astro(const fs::path& folder, WalkBudget& walks) {
    auto file = first_file(folder, {"astro.config.mjs", "astro.config.js", "astro.config.ts",
                                    "astro.config.mts", "astro.config.cjs"});
    if (!file)
        return std::optional<DetectedSite>();
    DetectedSite site;
    site.rules.generator = Generator::Astro;
    site.static_dirs = {"public"};
    static const std::regex SITE(R"(site\s*:\s*['"`]([^'"`]+))");
    static const std::regex TITLE(R"((?:SITE_TITLE\s*=|\btitle\s*:)\s*['"`]([^'"`]+))");
    static const std::regex LOCALE(R"(defaultLocale\s*:\s*['"`]([^'"`]+))");
    std::smatch match;
    if (auto text = read_file_of(*file, ReadKind::Config)) {
        if (std::regex_search(*text, match, SITE))
            site.identity.url = match[1];
        if (std::regex_search(*text, match, LOCALE))
            site.rules.language = language_code(match[1].str(), "en");
        if (std::regex_search(*text, match, TITLE))
            site.identity.name = match[1];
    }
    if (auto consts = first_file(folder, {"src/consts.ts", "src/consts.js", "src/config.ts",
                                          "src/site.config.ts", "src/config/site.ts"}))
        if (auto text = read_file_of(*consts, ReadKind::Config);
            text && std::regex_search(*text, match, TITLE))
            site.identity.name = match[1];
    const SiteKind& kind = site.rules.kind();
    // A content collection, else Markdown pages (as the tutorial builds its blog).
    std::string posts;
    for (std::string_view candidate :
         {"src/content/blog", "src/content/posts", "src/pages/blog", "src/pages/posts"})
        if (is_dir(folder / candidate)) {
            posts = candidate;
            break;
        }
    if (posts.empty())
        posts = join("src/content", busiest_folder(folder / "src/content", kind, walks));
    posts_in(site, folder, posts, walks);
    apply_census(site, folder, walks);
    return std::optional(std::move(site));
}

Detected detect_eleventy(const fs::path& folder, WalkBudget& walks) {
    auto config = first_file(folder, {".eleventy.js", "eleventy.config.js", "eleventy.config.mjs",
                                      "eleventy.config.cjs", "eleventy.config.ts"});
    if (!config)
        return std::optional<DetectedSite>();
    DetectedSite site;
    site.rules.generator = Generator::Eleventy;
    // The input folder its config names ("dir: { input: "src" }"), else the project.
    std::string input;
    static const std::regex INPUT(R"(\binput\s*:\s*['"`]([^'"`]+))");
    std::smatch match;
    if (auto text = read_file_of(*config, ReadKind::Config);
        text && std::regex_search(*text, match, INPUT))
        input = folder_below(match[1].str());
    site.static_dirs = {"public", ""};
    if (auto meta =
            first_file(folder, {join(input, "_data/metadata.json"), "_data/metadata.json",
                                "src/_data/metadata.json", "content/_data/metadata.json"})) {
        if (auto tree = read_config(folder, *meta); tree) {
            site.identity = {text_at(*tree, {"title"}), text_at(*tree, {"url"}),
                             text_at(*tree, {"author"})};
            site.rules.language = language_code(text_at(*tree, {"language"}), "en");
        }
    }
    const SiteKind& kind = site.rules.kind();
    const fs::path root = folder / (input.empty() ? "." : input);
    std::string posts;
    for (std::string_view candidate : {"content/blog", "content/posts", "content/articles", "blog",
                                       "posts", "articles", "src/posts", "src/blog"})
        if (is_dir(root / candidate) &&
            !site_markdown_files(root / candidate, kind, walks).empty()) {
            posts = join(input, candidate);
            break;
        }
    if (posts.empty()) {
        const std::string busiest = busiest_folder(root, kind, walks, 3);
        if (busiest.empty())
            return std::optional<DetectedSite>();
        posts = join(input, busiest);
    }
    posts_in(site, folder, posts, walks);
    apply_census(site, folder, walks);
    return std::optional(std::move(site));
}

} // namespace

Result<std::optional<DetectedSite>> detect_site(const fs::path& folder) {
    WalkBudget walks(folder);
    return detect_site(folder, walks);
}

Result<std::optional<DetectedSite>> detect_site(const fs::path& folder, WalkBudget& walks) {
    for (auto detect :
         {detect_hugo_or_zola, detect_jekyll_or_hexo, detect_astro, detect_eleventy}) {
        auto site = TRY(detect(folder, walks));
        if (site)
            return site;
    }
    return std::optional<DetectedSite>();
}

std::string site_permalink(const fs::path& folder, Generator generator) {
    if (!site_kind(generator).drafts_by_folder)
        return {};
    auto config = read_config(folder, folder / "_config.yml");
    return config ? text_at(*config, {"permalink"}) : std::string();
}

std::string neutral_system_prompt(std::string_view site_name) {
    std::string out = "You write posts for the blog \u201c";
    out += site_name;
    out += "\u201d. Write clear, well-structured articles with concrete examples, in the voice of "
           "the blog's existing posts. Do not invent facts about the blog, its author or any "
           "company.";
    return out;
}

std::vector<std::string> looked_at_places() {
    return {"content/<language>/",
            "posts/",
            "_posts/",
            "blog/",
            "articles/",
            "Hugo, Zola, Jekyll, Hexo, Astro and Eleventy config files"};
}

} // namespace quill::state
