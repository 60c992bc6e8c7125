#include "state/site_detection.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/site_posts.hpp"

#include <algorithm>
#include <array>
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

// A generator's config file as one tree, whatever its format; an unreadable one is empty.
json read_config(const fs::path& path) {
    auto text = read_text_file(path);
    if (!text || !valid_utf8(*text))
        return json::object();
    const std::string ext = path.extension().string();
    try {
        if (ext == ".toml") {
            std::ostringstream out;
            out << toml::json_formatter{toml::parse(*text)};
            return json::parse(out.str());
        }
        if (ext == ".json")
            return json::parse(*text);
        return from_yaml(YAML::Load(*text));
    } catch (const std::exception&) {
        return json::object();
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

// "en-us" and "en_GB" are English: the app's languages are two-letter codes.
std::string language_code(std::string_view value, std::string_view fallback) {
    std::string code;
    for (char c : value) {
        if (c == '-' || c == '_')
            break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code.size() == 2 || code.size() == 3 ? code : std::string(fallback);
}

std::optional<fs::path> first_file(const fs::path& folder,
                                   std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (is_file(folder / name))
            return folder / name;
    return std::nullopt;
}

struct Census {
    std::size_t posts = 0;
    std::size_t toml = 0;
    std::size_t bundles = 0;
    std::size_t pub_date = 0;
};

// A sample of the posts, to write new ones the way the blog already does.
Census take_census(const fs::path& folder, const std::vector<std::string>& dirs) {
    constexpr std::size_t SAMPLE = 40;
    Census census;
    for (const std::string& dir : dirs) {
        for (const std::string& file : site_markdown_files(folder / dir)) {
            if (census.posts == SAMPLE)
                return census;
            ++census.posts;
            const std::string name = file.substr(file.rfind('/') + 1);
            if (name.starts_with("index.") && file.find('/') != std::string::npos)
                ++census.bundles;
            auto text = read_text_file(folder / dir / file);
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

void apply_census(SiteRules& rules, const Census& census, FrontMatterFormat usual) {
    rules.front_matter = census.posts == 0                ? usual
                         : census.toml * 2 > census.posts ? FrontMatterFormat::Toml
                                                          : FrontMatterFormat::Yaml;
    rules.bundles = census.posts > 0 && census.bundles * 2 > census.posts;
    if (census.pub_date * 2 > census.posts)
        rules.date_key = "pubDate";
}

// The subfolder of `root` with the most posts: the blog's section among other pages.
std::string busiest_subfolder(const fs::path& root) {
    std::string best;
    std::size_t most = 0;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        std::string name = it->path().filename().string();
        if (it->is_directory(type_ec) && !name.starts_with("."))
            names.push_back(std::move(name));
    }
    std::ranges::sort(names);
    for (const std::string& name : names) {
        const std::size_t count = site_markdown_files(root / name).size();
        if (count > most) {
            most = count;
            best = name;
        }
    }
    return best;
}

// A folder named by a blog's config is taken only below the project: a cloned blog's config must
// not point the app's reads and writes elsewhere.
std::string folder_below(std::string text) {
    while (text.ends_with('/'))
        text.pop_back();
    return is_relative_below(text) ? text : std::string();
}

std::string join(std::string_view a, std::string_view b) {
    if (a.empty())
        return std::string(b);
    if (b.empty())
        return std::string(a);
    return std::string(a) + "/" + std::string(b);
}

// Language folders ("en", "fr") directly inside `root` that hold posts.
std::vector<std::string> language_folders(const fs::path& root) {
    std::vector<std::string> out;
    for (std::string_view code : {"en", "fr"})
        if (is_dir(root / code) && !site_markdown_files(root / code).empty())
            out.emplace_back(code);
    return out;
}

// Posts under `posts_dir` (relative), split into language folders when it has them.
void posts_in(DetectedSite& site, const fs::path& folder, const std::string& posts_dir) {
    auto langs = language_folders(folder / posts_dir);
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

std::vector<std::string> census_dirs(const DetectedSite& site) {
    std::vector<std::string> dirs;
    for (const auto& [code, paths] : site.paths.langs) {
        dirs.push_back(paths.blog);
        if (paths.queue != paths.blog)
            dirs.push_back(paths.queue);
    }
    std::ranges::sort(dirs);
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    return dirs;
}

// Hugo and Zola: posts in a section of "content", translations as "x.fr.md" (or, for Hugo,
// one content folder per language).
DetectedSite content_sections(const fs::path& folder, const json& config, Generator generator,
                              std::string language, std::string main_section) {
    DetectedSite site;
    site.rules.generator = generator;
    site.rules.language = std::move(language);
    site.static_dirs = {"static"};
    const fs::path content = folder / "content";
    auto langs = language_folders(content);
    if (generator == Generator::Hugo && !langs.empty()) {
        site.rules.languages_by = LanguageRule::Folder;
        for (const std::string& code : langs) {
            std::string section = main_section;
            if (section.empty() || !is_dir(content / code / section))
                section = busiest_subfolder(content / code);
            const std::string dir = join(join("content", code), section);
            site.paths.langs[code] = LangPaths{dir, dir};
        }
        if (!site.paths.langs.contains(site.rules.language))
            site.rules.language = langs.front();
    } else {
        std::string section = main_section;
        if (section.empty() || !is_dir(content / section))
            section = busiest_subfolder(content);
        const std::string dir = join("content", section);
        site.rules.languages_by = LanguageRule::FileSuffix;
        site.paths.langs[site.rules.language] = LangPaths{dir, dir};
        // The other languages the config declares, or that translations show.
        std::set<std::string> others;
        if (config.contains("languages") && config["languages"].is_object())
            for (const auto& [code, value] : config["languages"].items())
                others.insert(language_code(code, ""));
        for (const std::string& file : site_markdown_files(content / section))
            if (auto suffix = language_suffix(file))
                others.insert(*suffix);
        for (const std::string& code : others)
            if (code == "en" || code == "fr")
                site.paths.langs[code] = LangPaths{dir, dir};
    }
    apply_census(site.rules, take_census(folder, census_dirs(site)), FrontMatterFormat::Toml);
    return site;
}

std::optional<DetectedSite> detect_hugo_or_zola(const fs::path& folder) {
    auto file = first_file(folder, {"hugo.toml", "hugo.yaml", "hugo.yml", "hugo.json",
                                    "config.toml", "config.yaml", "config.yml",
                                    "config/_default/hugo.toml", "config/_default/config.toml"});
    if (!file)
        return std::nullopt;
    const json config = read_config(*file);
    const bool zola = file->filename() == "config.toml" && config.contains("base_url");
    // "config.yaml" alone could be anything: Hugo's only with a content folder.
    if (!zola && !is_dir(folder / "content"))
        return std::nullopt;
    if (zola) {
        DetectedSite site =
            content_sections(folder, config, Generator::Zola,
                             language_code(text_at(config, {"default_language"}), "en"), "");
        site.identity = {text_at(config, {"title"}), text_at(config, {"base_url"}),
                         first_of(config, {{"author"}, {"extra", "author"}})};
        return site;
    }
    std::string language =
        language_code(first_of(config, {{"defaultContentLanguage"}, {"languageCode"}}), "en");
    DetectedSite site = content_sections(folder, config, Generator::Hugo, std::move(language),
                                         folder_below(text_at(config, {"params", "mainSections"})));
    site.identity = {text_at(config, {"title"}), text_at(config, {"baseURL"}),
                     first_of(config, {{"params", "author"}, {"author"}})};
    return site;
}

// Jekyll and Hexo: published posts in "_posts", drafts in "_drafts".
std::optional<DetectedSite> detect_jekyll_or_hexo(const fs::path& folder) {
    if (!is_file(folder / "_config.yml"))
        return std::nullopt;
    const json config = read_config(folder / "_config.yml");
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
        // The other language, if any post says it is in it.
        for (const std::string& dir : {paths.queue, paths.blog})
            for (const std::string& file : site_markdown_files(folder / dir)) {
                auto text = read_text_file(folder / dir / file);
                if (!text)
                    continue;
                auto fm = read_site_front_matter(*text);
                const std::string* lang = fm.find("lang");
                if (lang != nullptr && (*lang == "en" || *lang == "fr"))
                    site.paths.langs[*lang] = paths;
            }
    } else {
        site.rules.generator = Generator::Jekyll;
        site.rules.language = language_code(text_at(config, {"lang"}), "en");
        site.rules.languages_by = LanguageRule::Single;
        site.rules.dated_names = true;
        site.static_dirs = {""};
        site.paths.langs[site.rules.language] = LangPaths{"_drafts", "_posts"};
    }
    return site;
}

std::optional<DetectedSite> detect_astro(const fs::path& folder) {
    auto file = first_file(folder, {"astro.config.mjs", "astro.config.js", "astro.config.ts",
                                    "astro.config.mts", "astro.config.cjs"});
    if (!file)
        return std::nullopt;
    DetectedSite site;
    site.rules.generator = Generator::Astro;
    site.static_dirs = {"public"};
    static const std::regex SITE(R"(site\s*:\s*['"`]([^'"`]+))");
    static const std::regex TITLE(R"(SITE_TITLE\s*=\s*['"`]([^'"`]+))");
    static const std::regex LOCALE(R"(defaultLocale\s*:\s*['"`]([^'"`]+))");
    std::smatch match;
    if (auto text = read_text_file(*file)) {
        if (std::regex_search(*text, match, SITE))
            site.identity.url = match[1];
        if (std::regex_search(*text, match, LOCALE))
            site.rules.language = language_code(match[1].str(), "en");
    }
    if (auto consts = first_file(folder, {"src/consts.ts", "src/consts.js", "src/config.ts"}))
        if (auto text = read_text_file(*consts); text && std::regex_search(*text, match, TITLE))
            site.identity.name = match[1];
    // A content collection, else Markdown pages (as the tutorial builds its blog).
    std::string posts;
    for (std::string_view candidate :
         {"src/content/blog", "src/content/posts", "src/pages/blog", "src/pages/posts"})
        if (is_dir(folder / candidate)) {
            posts = candidate;
            break;
        }
    if (posts.empty())
        posts = join("src/content", busiest_subfolder(folder / "src/content"));
    posts_in(site, folder, posts);
    apply_census(site.rules, take_census(folder, census_dirs(site)), FrontMatterFormat::Yaml);
    return site;
}

std::optional<DetectedSite> detect_eleventy(const fs::path& folder) {
    if (!first_file(folder, {".eleventy.js", "eleventy.config.js", "eleventy.config.mjs",
                             "eleventy.config.cjs", "eleventy.config.ts"}))
        return std::nullopt;
    DetectedSite site;
    site.rules.generator = Generator::Eleventy;
    site.static_dirs = {"public", ""};
    if (auto meta = first_file(folder, {"_data/metadata.json", "src/_data/metadata.json",
                                        "content/_data/metadata.json"})) {
        const json config = read_config(*meta);
        site.identity = {text_at(config, {"title"}), text_at(config, {"url"}),
                         text_at(config, {"author"})};
        site.rules.language = language_code(text_at(config, {"language"}), "en");
    }
    std::string posts;
    for (std::string_view candidate :
         {"content/blog", "content/posts", "src/posts", "src/blog", "posts", "blog"})
        if (is_dir(folder / candidate)) {
            posts = candidate;
            break;
        }
    if (posts.empty())
        return std::nullopt;
    posts_in(site, folder, posts);
    apply_census(site.rules, take_census(folder, census_dirs(site)), FrontMatterFormat::Yaml);
    return site;
}

} // namespace

std::optional<DetectedSite> detect_site(const fs::path& folder) {
    for (auto detect : {detect_hugo_or_zola, detect_jekyll_or_hexo, detect_astro, detect_eleventy})
        if (auto site = detect(folder))
            return site;
    return std::nullopt;
}

std::string site_permalink(const fs::path& folder, Generator generator) {
    if (generator != Generator::Jekyll && generator != Generator::Hexo)
        return {};
    return text_at(read_config(folder / "_config.yml"), {"permalink"});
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
