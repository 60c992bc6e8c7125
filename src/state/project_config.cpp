#include "state/project_config.hpp"

#include "base/text.hpp"
#include "state/file_io.hpp"
#include "state/front_matter.hpp"
#include "state/preview_images.hpp"
#include "state/project_bounds.hpp"
#include "state/site_detection.hpp"

#include <algorithm>
#include <sstream>
#include <unordered_set>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

namespace quill::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SITE_NAME_KEY = "site_name";
constexpr std::string_view SITE_URL_KEY = "site_url";
constexpr std::string_view AUTHOR_KEY = "author";
constexpr std::string_view DEFAULT_TAGS_KEY = "default_tags";
constexpr std::string_view SYSTEM_PROMPT_KEY = "system_prompt";
constexpr std::string_view SOCIAL_ENABLED_KEY = "social_enabled";
constexpr std::string_view CONTENT_PATHS_KEY = "content_paths";
constexpr std::string_view STATIC_DIRS_KEY = "static_dirs";
constexpr std::string_view LANGS_KEY = "langs";
constexpr std::string_view QUEUE_KEY = "queue";
constexpr std::string_view BLOG_KEY = "blog";
constexpr std::string_view SITE_KEY = "site";
constexpr std::string_view GENERATOR_KEY = "generator";
constexpr std::string_view LANGUAGE_KEY = "language";
constexpr std::string_view LANGUAGES_BY_KEY = "languages_by";
constexpr std::string_view FRONT_MATTER_KEY = "front_matter";
constexpr std::string_view BUNDLES_KEY = "bundles";
constexpr std::string_view DATE_KEY_KEY = "date_key";
constexpr std::string_view DATED_NAMES_KEY = "dated_names";
constexpr std::string_view BUILDS_FUTURE_KEY = "builds_future";
constexpr std::string_view ALLOWED_OUTSIDE_KEY = "allowed_outside";
constexpr std::string_view COMMIT_CHANGES_KEY = "commit_changes";
constexpr std::string_view PUSH_AFTER_PUBLISHING_KEY = "push_after_publishing";
constexpr std::string_view PUBLISH_AUTOMATICALLY_KEY = "publish_automatically";

// These values stand in when there is no usable project file. With no file text and a detected
// generator blog, load replaces all of them, so they do not leak into that project.
constexpr std::string_view DEFAULT_SITE_NAME = "Talvex";
constexpr std::string_view DEFAULT_SITE_URL = "https://talvex.com";
constexpr std::string_view DEFAULT_AUTHOR = "Talvex Team";
constexpr std::string_view DEFAULT_SYSTEM_PROMPT =
    "You are a professional blog writer for Talvex, a career and CV platform. You write engaging, "
    "insightful posts about career development, workplace psychology, and professional growth. "
    "Your tone is empathetic, intelligent, and slightly provocative \u2014 like a good career "
    "coach. Avoid corporate jargon. Use concrete examples and reference established frameworks "
    "(Holland's theory, Person-Environment Fit, etc.) when relevant.";

constexpr std::string_view CORE_BOOL_TAG = "tag:yaml.org,2002:bool";
// A plain scalar that has not been resolved yet carries this tag in yaml-cpp; quoted ones carry
// "!".
constexpr std::string_view NON_SPECIFIC_TAG = "?";

// A mapping's entries; `key` is none for a key that is not a scalar (null, sequence, mapping).
struct Entry {
    std::optional<std::string> key;
    YAML::Node value;
};

// None when the node is not a mapping or names a key twice.
std::optional<std::vector<Entry>> mapping_entries(const YAML::Node& node) {
    if (!node.IsMap())
        return std::nullopt;
    std::vector<Entry> entries;
    std::unordered_set<std::string> seen;
    // All entries are collected before any lookup, because the duplicate check needs to see the
    // whole mapping, including keys that nobody asks for.
    for (const auto& pair : node) {
        // Copies: yaml-cpp iterators hand out temporaries, and nodes are cheap handles.
        YAML::Node key = pair.first;
        std::optional<std::string> name;
        // The prefix keeps a text key apart from a null key: a key spelled "n" becomes "sn", while
        // a null key becomes "n". Two null keys therefore count as duplicates, but a null key and
        // the text "n" do not. An empty identity marks a collection key, which skips the check.
        std::string identity;
        if (key.IsScalar()) {
            name = key.Scalar();
            identity = "s" + *name;
        } else if (key.IsNull()) {
            identity = "n";
        }
        // Keys that are collections cannot be named by the record: never a duplicate of ours.
        if (!identity.empty() && !seen.insert(std::move(identity)).second)
            return std::nullopt;
        entries.push_back(Entry{std::move(name), pair.second});
    }
    return entries;
}

// The pointer refers into `entries`, so the vector must outlive it and must not grow meanwhile.
// Null means the key is absent, which differs from a key present with a null value: there the
// pointer is valid and the node is null.
const YAML::Node* find(const std::vector<Entry>& entries, std::string_view key) {
    for (const auto& entry : entries)
        if (entry.key && *entry.key == key)
            return &entry.value;
    return nullptr;
}

// Any scalar reads as text (a plain 42 is the text "42"); null and collections are not text.
std::optional<std::string> as_string(const YAML::Node* node) {
    if (node == nullptr || !node->IsScalar())
        return std::nullopt;
    return node->Scalar();
}

// The YAML 1.2 core schema booleans: quoted text and the YAML 1.1 yes/no/on/off are not booleans.
std::optional<bool> as_bool(const YAML::Node* node) {
    if (node == nullptr || !node->IsScalar())
        return std::nullopt;
    // The tag is tested before the text, so a quoted "true" with its "!" tag is refused although
    // its characters match. A plain true or one tagged explicitly as !!bool passes on to the
    // spelling test.
    if (node->Tag() != NON_SPECIFIC_TAG && node->Tag() != CORE_BOOL_TAG)
        return std::nullopt;
    const std::string& s = node->Scalar();
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

// One item that is not a scalar refuses the whole list instead of being skipped. An empty sequence
// is valid and gives an empty list.
std::optional<std::vector<std::string>> as_string_list(const YAML::Node* node) {
    if (node == nullptr || !node->IsSequence())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *node) {
        auto text = as_string(&item);
        if (!text)
            return std::nullopt;
        out.push_back(std::move(*text));
    }
    return out;
}

// Outer none: unusable. Inner none: missing or null.
std::optional<std::optional<std::vector<std::string>>>
as_optional_string_list(const YAML::Node* node) {
    // Three outcomes, by example: a missing key or `static_dirs: null` gives an inner none,
    // `static_dirs: []` gives an empty list, and `static_dirs: [a, [b]]` gives an outer none,
    // since the nested sequence is not text.
    if (node == nullptr || node->IsNull())
        return std::optional<std::vector<std::string>>();
    auto list = as_string_list(node);
    if (!list)
        return std::nullopt;
    return std::optional<std::vector<std::string>>(std::move(*list));
}

// Both folders are required: a language with only a queue or only a blog is unusable, and
// as_content_paths then refuses the entire section.
std::optional<LangPaths> as_lang_paths(const YAML::Node& node) {
    auto entries = mapping_entries(node);
    if (!entries)
        return std::nullopt;
    auto queue = as_string(find(*entries, QUEUE_KEY));
    auto blog = as_string(find(*entries, BLOG_KEY));
    if (!queue || !blog)
        return std::nullopt;
    return LangPaths{std::move(*queue), std::move(*blog)};
}

// Outer none: unusable. Inner none: no content paths (missing or null).
std::optional<std::optional<ContentPaths>> as_content_paths(const YAML::Node* node) {
    if (node == nullptr || node->IsNull())
        return std::optional<ContentPaths>();
    auto entries = mapping_entries(*node);
    if (!entries)
        return std::nullopt;
    // Once the section is not null, `langs` is mandatory, so `content_paths: {}` is unusable.
    // `langs: {}` is accepted and gives content paths with no language in them.
    auto langs = find(*entries, LANGS_KEY);
    if (langs == nullptr)
        return std::nullopt;
    auto lang_entries = mapping_entries(*langs);
    if (!lang_entries)
        return std::nullopt;
    ContentPaths paths;
    for (const auto& entry : *lang_entries) {
        // A language needs a text name; null and collection keys got through mapping_entries and
        // are refused here.
        if (!entry.key)
            return std::nullopt;
        auto lang = as_lang_paths(entry.value);
        if (!lang)
            return std::nullopt;
        // emplace would silently keep the first of two equal names, but mapping_entries has
        // already refused such a mapping.
        paths.langs.emplace(*entry.key, std::move(*lang));
    }
    return std::optional<ContentPaths>(std::move(paths));
}

// Outer none: unusable. Inner none: no site rules (missing or null).
std::optional<std::optional<SiteRules>> as_site_rules(const YAML::Node* node) {
    if (node == nullptr || node->IsNull())
        return std::optional<SiteRules>();
    auto entries = mapping_entries(*node);
    if (!entries)
        return std::nullopt;
    auto generator_text = as_string(find(*entries, GENERATOR_KEY));
    auto language = as_string(find(*entries, LANGUAGE_KEY));
    auto rule_text = as_string(find(*entries, LANGUAGES_BY_KEY));
    auto format_text = as_string(find(*entries, FRONT_MATTER_KEY));
    auto bundles = as_bool(find(*entries, BUNDLES_KEY));
    auto date_key = as_string(find(*entries, DATE_KEY_KEY));
    if (!generator_text || !language || !rule_text || !format_text || !bundles || !date_key)
        return std::nullopt;
    auto generator = generator_from_name(*generator_text);
    auto rule = language_rule_from_name(*rule_text);
    if (!generator || !rule || (*format_text != "yaml" && *format_text != "toml"))
        return std::nullopt;
    // Optional: by default, the generator's own habit.
    const YAML::Node* dated = find(*entries, DATED_NAMES_KEY);
    auto dated_names =
        dated == nullptr ? std::optional(*generator == Generator::Jekyll) : as_bool(dated);
    if (!dated_names)
        return std::nullopt;
    // Optional: left out, posts dated later are held back as the generator does by default.
    const YAML::Node* future = find(*entries, BUILDS_FUTURE_KEY);
    auto builds_future = future == nullptr ? std::optional(false) : as_bool(future);
    if (!builds_future)
        return std::nullopt;
    return std::optional<SiteRules>(
        SiteRules{*generator, std::move(*language), *rule,
                  *format_text == "toml" ? FrontMatterFormat::Toml : FrontMatterFormat::Yaml,
                  *bundles, std::move(*date_key), *dated_names, *builds_future});
}

// Optional keys: a file without them reads as before, and one that is not a boolean is not set.
void read_git_settings(const std::vector<Entry>& entries, ProjectConfig& config) {
    if (const YAML::Node* commit = find(entries, COMMIT_CHANGES_KEY))
        config.commit_changes = as_bool(commit);
    if (const YAML::Node* push = find(entries, PUSH_AFTER_PUBLISHING_KEY))
        config.push_after_publishing = as_bool(push);
    if (const YAML::Node* automatic = find(entries, PUBLISH_AUTOMATICALLY_KEY))
        config.publish_automatically = as_bool(automatic);
}

std::optional<ProjectConfig> parse_document(const YAML::Node& root) {
    auto entries = mapping_entries(root);
    if (!entries)
        return std::nullopt;
    auto site_name = as_string(find(*entries, SITE_NAME_KEY));
    auto site_url = as_string(find(*entries, SITE_URL_KEY));
    auto author = as_string(find(*entries, AUTHOR_KEY));
    auto default_tags = as_string_list(find(*entries, DEFAULT_TAGS_KEY));
    auto system_prompt = as_string(find(*entries, SYSTEM_PROMPT_KEY));
    auto social_enabled = as_bool(find(*entries, SOCIAL_ENABLED_KEY));
    auto content_paths = as_content_paths(find(*entries, CONTENT_PATHS_KEY));
    auto static_dirs = as_optional_string_list(find(*entries, STATIC_DIRS_KEY));
    auto site = as_site_rules(find(*entries, SITE_KEY));
    // Optional: a file written before the key existed allows nothing outside.
    auto allowed = as_optional_string_list(find(*entries, ALLOWED_OUTSIDE_KEY));
    if (!site_name || !site_url || !author || !default_tags || !system_prompt || !social_enabled ||
        !content_paths || !static_dirs || !site || !allowed)
        return std::nullopt;
    ProjectConfig config{std::move(*site_name),     std::move(*site_url),
                         std::move(*author),        std::move(*default_tags),
                         std::move(*system_prompt), *social_enabled,
                         std::move(*content_paths), std::move(*static_dirs),
                         std::move(*site),          allowed->value_or(std::vector<std::string>{})};
    read_git_settings(*entries, config);
    return config;
}

void emit_string(YAML::Emitter& out, std::string_view text) {
    // Invalid UTF-8 is replaced first, so both the escape test and the emitter work on well-formed
    // text.
    std::string s = utf8_lossy(text);
    // The emitter would write such code points raw, where a reader may take them for line breaks
    // or drop them.
    if (needs_yaml_escapes(s))
        out << YAML::DoubleQuoted << YAML::EscapeNonAscii;
    out << s;
}

// Listens to parse events only to count documents.
class IgnoreEvents : public YAML::EventHandler {
  public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// 0, 1, or 2 for "more than one". Counting stops at two because yaml-cpp 0.7 never consumes a
// stray top-level "," and would report an endless run of empty documents to YAML::LoadAll.
int document_count_up_to_two(const std::string& text) {
    // The parser reads from this stream while it advances, so the stream must be declared first
    // and outlive it.
    std::istringstream in(text);
    YAML::Parser parser(in);
    IgnoreEvents ignore;
    int count = 0;
    // The limit is tested before the next document is requested, so the parser is never called
    // again after the second one.
    while (count < 2 && parser.HandleNextDocument(ignore))
        ++count;
    return count;
}

// For the fixed key constants, which need no cleaning. Language names come from the config and go
// through emit_string instead.
void emit_key(YAML::Emitter& out, std::string_view key) {
    out << YAML::Key << std::string(key);
}

void write_git_settings(YAML::Emitter& out, const ProjectConfig& config) {
    if (config.commit_changes) {
        emit_key(out, COMMIT_CHANGES_KEY);
        out << YAML::Value << *config.commit_changes;
    }
    if (config.push_after_publishing) {
        emit_key(out, PUSH_AFTER_PUBLISHING_KEY);
        out << YAML::Value << *config.push_after_publishing;
    }
    if (config.publish_automatically) {
        emit_key(out, PUBLISH_AUTOMATICALLY_KEY);
        out << YAML::Value << *config.publish_automatically;
    }
}

} // namespace

ProjectConfig ProjectConfig::defaults() {
    return ProjectConfig{std::string(DEFAULT_SITE_NAME),
                         std::string(DEFAULT_SITE_URL),
                         std::string(DEFAULT_AUTHOR),
                         {"carrière", "développement-professionnel"},
                         std::string(DEFAULT_SYSTEM_PROMPT),
                         true,
                         std::nullopt};
}

namespace {

// A noncharacter (U+FFFE, U+FFFF and their twins in every plane): YAML allows none in a stream,
// and the writer could only put U+FFFD back, so a file holding one would change when rewritten.
bool holds_noncharacter(std::string_view text) {
    while (!text.empty()) {
        auto code = decode_utf8(text);
        if (!code)
            return false;
        if ((code->value & 0xFFFE) == 0xFFFE)
            return true;
        text.remove_prefix(code->length);
    }
    return false;
}

} // namespace

Result<ProjectConfig> read_project_yaml(std::string_view text) {
    if (!valid_utf8(text))
        return fail("it is " + std::string(NOT_VALID_UTF8));
    if (holds_noncharacter(text))
        return fail("it is not valid YAML (it holds U+FFFE or U+FFFF, which YAML does not allow)");
    try {
        std::string owned(text);
        if (document_count_up_to_two(owned) != 1)
            return fail("it is not one YAML document");
        auto parsed = parse_document(YAML::Load(owned));
        if (!parsed)
            return fail("its settings are not of the kinds the app writes");
        return std::move(*parsed);
    } catch (const YAML::Exception& e) {
        return fail("it is not valid YAML (line " + std::to_string(e.mark.line + 1) + ": " + e.msg +
                    ")");
    } catch (const std::exception& e) {
        return fail(std::string("it is not valid YAML (") + e.what() + ")");
    }
}

std::optional<ProjectConfig> parse_project_yaml(std::string_view text) {
    auto parsed = read_project_yaml(text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

std::string serialize_project_yaml(const ProjectConfig& config) {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    out << YAML::BeginMap;
    emit_key(out, SITE_NAME_KEY);
    out << YAML::Value;
    emit_string(out, config.site_name);
    emit_key(out, SITE_URL_KEY);
    out << YAML::Value;
    emit_string(out, config.site_url);
    emit_key(out, AUTHOR_KEY);
    out << YAML::Value;
    emit_string(out, config.author);
    emit_key(out, DEFAULT_TAGS_KEY);
    out << YAML::Value << YAML::BeginSeq;
    for (const auto& tag : config.default_tags)
        emit_string(out, tag);
    out << YAML::EndSeq;
    emit_key(out, SYSTEM_PROMPT_KEY);
    out << YAML::Value;
    emit_string(out, config.system_prompt);
    emit_key(out, SOCIAL_ENABLED_KEY);
    out << YAML::Value << config.social_enabled;
    emit_key(out, CONTENT_PATHS_KEY);
    out << YAML::Value;
    if (!config.content_paths && config.set_aside.paths.langs.empty()) {
        out << YAML::Null;
    } else {
        out << YAML::BeginMap;
        emit_key(out, LANGS_KEY);
        out << YAML::Value << YAML::BeginMap;
        // Sorted so that rewriting the same layout gives the same file.
        std::vector<const std::pair<const std::string, LangPaths>*> langs;
        if (config.content_paths)
            for (const auto& entry : config.content_paths->langs)
                langs.push_back(&entry);
        for (const auto& entry : config.set_aside.paths.langs)
            langs.push_back(&entry);
        std::sort(langs.begin(), langs.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* entry : langs) {
            out << YAML::Key;
            emit_string(out, entry->first);
            out << YAML::Value << YAML::BeginMap;
            emit_key(out, QUEUE_KEY);
            out << YAML::Value;
            emit_string(out, entry->second.queue);
            emit_key(out, BLOG_KEY);
            out << YAML::Value;
            emit_string(out, entry->second.blog);
            out << YAML::EndMap;
        }
        out << YAML::EndMap << YAML::EndMap;
    }
    // Left out when none, so that a file written before the key existed is written the same.
    if (config.static_dirs || !config.set_aside.static_dirs.empty()) {
        emit_key(out, STATIC_DIRS_KEY);
        out << YAML::Value << YAML::BeginSeq;
        for (const auto& dir : config.static_dirs.value_or(std::vector<std::string>{}))
            emit_string(out, dir);
        for (const auto& dir : config.set_aside.static_dirs)
            emit_string(out, dir);
        out << YAML::EndSeq;
    }
    // Left out when empty, as static_dirs.
    if (!config.allowed_outside.empty()) {
        emit_key(out, ALLOWED_OUTSIDE_KEY);
        out << YAML::Value << YAML::BeginSeq;
        for (const auto& dir : config.allowed_outside)
            emit_string(out, dir);
        out << YAML::EndSeq;
    }
    if (config.site) {
        const SiteRules& site = *config.site;
        emit_key(out, SITE_KEY);
        out << YAML::Value << YAML::BeginMap;
        emit_key(out, GENERATOR_KEY);
        out << YAML::Value << std::string(generator_name(site.generator));
        emit_key(out, LANGUAGE_KEY);
        out << YAML::Value;
        emit_string(out, site.language);
        emit_key(out, LANGUAGES_BY_KEY);
        out << YAML::Value << std::string(language_rule_name(site.languages_by));
        emit_key(out, FRONT_MATTER_KEY);
        out << YAML::Value << (site.front_matter == FrontMatterFormat::Toml ? "toml" : "yaml");
        emit_key(out, BUNDLES_KEY);
        out << YAML::Value << site.bundles;
        emit_key(out, DATE_KEY_KEY);
        out << YAML::Value;
        emit_string(out, site.date_key);
        emit_key(out, DATED_NAMES_KEY);
        out << YAML::Value << site.dated_names;
        // Written only when set, so that a file written before the key existed is written the same.
        if (site.builds_future) {
            emit_key(out, BUILDS_FUTURE_KEY);
            out << YAML::Value << true;
        }
        out << YAML::EndMap;
    }
    write_git_settings(out, config);
    out << YAML::EndMap;
    return std::string(out.c_str(), out.size()) + "\n";
}

namespace {

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Whether any language of the app's own layout has its queue folder: then the folder is the
// app's, whatever generator config sits beside it.
bool has_queue_folders(const fs::path& folder, const ContentPaths& layout) {
    std::error_code ec;
    return std::ranges::any_of(layout.langs, [&](const auto& entry) {
        return fs::is_directory(folder / entry.second.queue, ec);
    });
}

std::string folder_name(const fs::path& folder) {
    return utf8_lossy((folder.has_filename() ? folder : folder.parent_path()).filename().native());
}

} // namespace

namespace {

LoadedProject load_project_as_written(std::string_view project_folder, WalkBudget& walks) {
    const fs::path folder(project_folder);
    const fs::path in_app_folder = folder / APP_FOLDER / PROJECT_FILE_NAME;
    const fs::path at_root = folder / PROJECT_FILE_NAME;
    const fs::path project_file = path_exists(in_app_folder) ? in_app_folder : at_root;

    LoadedProject loaded{ProjectConfig::defaults(), false, {}};
    ProjectConfig& config = loaded.config;
    bool may_write = true;
    auto text = read_file_of(project_file, ReadKind::Config);
    // Named as the user finds it below the project folder.
    auto cannot_use = [&](const std::string& why) {
        loaded.problem = utf8_lossy(project_file.lexically_relative(folder).native()) +
                         " cannot be used: " + why;
    };
    if (text) {
        auto parsed = read_project_yaml(*text);
        if (parsed) {
            if (parsed->content_paths) {
                // Written at the root by an earlier version: a generator would publish it there.
                if (parsed->kind().app_files == AppFiles::AppFolder && project_file == at_root &&
                    ProjectBounds(project_folder).holds_folder(in_app_folder.parent_path())) {
                    std::error_code ec;
                    fs::create_directories(in_app_folder.parent_path(), ec);
                    if (!ec)
                        fs::rename(at_root, in_app_folder, ec);
                }
                loaded.config = std::move(*parsed);
                return loaded;
            }
            config = std::move(*parsed);
        } else {
            // Someone's hand-written file we cannot read: never overwrite it.
            may_write = false;
            cannot_use(parsed.error().message);
        }
    } else if (path_exists(project_file)) {
        // A file that is there but cannot be read is kept as it is, like an unusable one.
        may_write = false;
        const Error& error = text.error();
        cannot_use(is_refusal(error) ? "it is " + error.message
                                     : "it cannot be read (" + error.message + ")");
    }

    // The app's own layout wins only where its queue folders are: a generator's blog with one
    // content folder per language would otherwise have its drafts listed as published and new
    // posts written where the generator publishes them.
    ContentPaths layout = detect_language_layout(folder, walks);
    if (layout.langs.empty() || !has_queue_folders(folder, layout)) {
        auto detected = detect_site(folder, walks);
        if (!detected) {
            if (loaded.problem.empty())
                loaded.problem = detected.error().message;
            return loaded;
        }
        if (auto& site = *detected) {
            layout = std::move(site->paths);
            config.site = std::move(site->rules);
            config.static_dirs = std::move(site->static_dirs);
            // A project file of the user's own keeps its values; a new one takes the blog's, and
            // nothing of the default project's identity.
            if (!text) {
                config.site_name = site->identity.name.empty() ? folder_name(folder)
                                                               : std::move(site->identity.name);
                config.site_url = std::move(site->identity.url);
                config.author = std::move(site->identity.author);
                config.default_tags.clear();
                config.system_prompt = neutral_system_prompt(config.site_name);
            }
        } else if (layout.langs.empty()) {
            layout = detect_flat_layout(folder, walks);
        }
    }
    if (layout.langs.empty())
        return loaded;
    config.content_paths = std::move(layout);
    if (!config.static_dirs)
        config.static_dirs = detect_static_dirs(project_folder);
    if (may_write) {
        const bool written = write_project_file(project_folder, config).has_value();
        loaded.created = written && !text;
    }
    return loaded;
}

} // namespace

LoadedProject load_project(std::string_view project_folder) {
    WalkBudget walks{fs::path(project_folder)};
    return load_project(project_folder, walks);
}

LoadedProject load_project(std::string_view project_folder, WalkBudget& walks) {
    LoadedProject loaded = load_project_as_written(project_folder, walks);
    for (OutsideFolder& folder : set_aside_outside_folders(project_folder, loaded.config))
        loaded.outside.push_back(std::move(folder.path));
    return loaded;
}

ProjectConfig ProjectConfig::load(std::string_view project_folder) {
    return load_project(project_folder).config;
}

// Returns the queue folder first and the published one second. A language absent from the content
// paths is not an error: it falls through to the conventional folders under CONTENT_DIR, just as
// when there are no content paths.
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

std::filesystem::path ProjectConfig::post_path(std::string_view project_folder,
                                               std::string_view lang, bool queued,
                                               std::string_view file_name) const {
    if (kind().posts == PostFiles::ContentTree)
        return fs::path(project_folder) / file_name;
    auto [queue, published] = resolve_paths(project_folder, lang);
    return (queued ? queue : published) / file_name;
}

std::string ProjectConfig::list_name(std::string_view project_folder,
                                     const fs::path& post_path) const {
    if (kind().posts == PostFiles::ContentTree)
        return utf8_lossy(post_path.lexically_relative(fs::path(project_folder)).native());
    return utf8_lossy(post_path.filename().native());
}

bool ProjectConfig::has_language(std::string_view lang) const {
    // Folders by status are made for any language when first needed.
    if (kind().posts == PostFiles::StatusFolders || !content_paths)
        return true;
    return content_paths->langs.contains(std::string(lang));
}

std::vector<std::string> ProjectConfig::languages() const {
    std::vector<std::string> out(kind().languages_shown.begin(), kind().languages_shown.end());
    if (site && content_paths && content_paths->langs.contains(site->language))
        out.push_back(site->language);
    if (content_paths) {
        std::vector<std::string> others;
        for (const auto& [code, paths] : content_paths->langs)
            if (std::ranges::find(out, code) == out.end())
                others.push_back(code);
        std::ranges::sort(others);
        out.insert(out.end(), others.begin(), others.end());
    }
    return out;
}

std::filesystem::path project_file_path(std::string_view project_folder,
                                        const ProjectConfig& config) {
    const fs::path folder(project_folder);
    return config.kind().app_files == AppFiles::AppFolder ? folder / APP_FOLDER / PROJECT_FILE_NAME
                                                          : folder / PROJECT_FILE_NAME;
}

Result<void> write_project_file(std::string_view project_folder, const ProjectConfig& config) {
    const fs::path path = project_file_path(project_folder, config);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return fail_os(ec.value());
    return write_inside(ProjectBounds(project_folder, config), path, serialize_project_yaml(config),
                        Existing::ReplaceThroughLinks);
}

// Takes no config, so configured content paths do not move these folders. The pair has the same
// order as in resolve_paths: queue, then published.
DirPair resolve_linkedin_paths(std::string_view project_folder, std::string_view lang) {
    fs::path base = fs::path(project_folder) / CONTENT_DIR / lang / LINKEDIN_DIR;
    return {base / LINKEDIN_QUEUE, base / LINKEDIN_PUBLISHED};
}

} // namespace quill::state
