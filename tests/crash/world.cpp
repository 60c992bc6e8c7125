#include "crash/world.hpp"

#include "api/blog_queue.hpp"
#include "api/linkedin_queue.hpp"
#include "api/post_edit.hpp"
#include "api/publication.hpp"
#include "api/publish_journal.hpp"
#include "state/file_io.hpp"
#include "state/leftovers.hpp"
#include "state/post_files.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

namespace quill::crash {

namespace fs = std::filesystem;
using Contents = std::vector<std::optional<std::string>>;

namespace {

// Records a link by its target, so a save that replaces the link with a plain file shows up as a
// change even if the text is right.
const std::string LINK_MARK = "-> ";

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of letters, long enough (up to ~300 KB) that a write spans many kernel calls at times.
std::string random_body(std::mt19937_64& random) {
    std::uniform_int_distribution<size_t> size(50, 300'000);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string body(size(random), ' ');
    // Line breaks fall on index 71, 143 and so on, which gives lines of 71 letters.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = i % 72 == 71 ? '\n' : static_cast<char>(letter(random));
    return body;
}

// The random body tells each post's text from the others, so comparing bytes shows whether a file
// is whole and whose it is.
std::string post_text(const std::string& title, std::mt19937_64& random) {
    return "---\ntitle: \"" + title +
           "\"\ndate: \"2024-01-01\"\nlang: \"fr\"\nstatus: \"draft\"\n" + "---\n\n" +
           random_body(random);
}

std::string linkedin_text(const std::string& topic, std::mt19937_64& random) {
    return "---\ntopic: \"" + topic +
           "\"\ndate: \"2024-01-01\"\nlang: \"fr\"\nstatus: \"draft\"\n" + "---\n\n" +
           random_body(random);
}

// Describes the folders that build_round creates, fr and en with a queue and a blog each. Its
// serialized form is the exact text expected once the program has completed the project file.
state::ProjectConfig project_with_layout() {
    state::ProjectConfig config = state::ProjectConfig::defaults();
    state::ContentPaths paths;
    paths.langs["fr"] = {"content/fr/queue", "content/fr/blog"};
    paths.langs["en"] = {"content/en/queue", "content/en/blog"};
    config.content_paths = std::move(paths);
    config.static_dirs = std::vector<std::string>{""};
    return config;
}

// An empty optional in the list means that the file may be absent.
Contents one_of(std::initializer_list<std::optional<std::string>> items) {
    return Contents(items);
}

} // namespace

const char* op_name(OpKind kind) {
    switch (kind) {
    case OpKind::Edit:
        return "save post edit";
    case OpKind::Publish:
        return "publish";
    case OpKind::Delete:
        return "delete";
    case OpKind::Settings:
        return "settings save";
    case OpKind::ProjectFile:
        return "project file write";
    case OpKind::Unpublish:
        return "unpublish (blog)";
    }
    return "?";
}

// Also the text that the fault runs filter by, for example "publish (blog) over a published post,
// trashing it".
std::string Op::describe() const {
    std::string out = op_name(kind);
    if (kind == OpKind::Publish || kind == OpKind::Delete)
        out += linkedin ? " (LinkedIn)" : " (blog)";
    if (existing)
        out += trash_existing ? " over a published post, trashing it" : " over a published post";
    return out;
}

std::string World::queue_fr() const {
    // Linked folders end inside the project: the app writes nowhere else.
    return linked ? "project/elsewhere/fr-queue" : "project/content/fr/queue";
}
std::string World::blog_fr() const {
    return "project/content/fr/blog";
}
std::string World::config_file() const {
    return linked ? "dots/config.json" : "config/quilltide/config.json";
}
std::string World::project_file() const {
    return linked ? "project/.dots/quilltide.yaml" : "project/quilltide.yaml";
}

void use_world_environment(const World& world) {
    ::setenv("HOME", world.home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (world.home() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", world.config_home().c_str(), 1);
    ::setenv("XDG_STATE_HOME", (world.home() / "state").c_str(), 1);
}

Round build_round(const World& world, const Op& op, std::mt19937_64& random) {
    for (const char* dir : {"project", "elsewhere", "dots", "config", "home/data/Trash"})
        fs::remove_all(world.root / dir);
    const fs::path& root = world.root;
    Round round;
    round.op = op;
    Allowed& allowed = round.allowed;

    // The project and its posts.
    if (world.linked) {
        fs::create_directories(root / "project/elsewhere/fr-queue");
        fs::create_directories(root / "project/content/fr");
        fs::create_directory_symlink("../../elsewhere/fr-queue", root / "project/content/fr/queue");
    }
    const std::string q = world.queue_fr() + "/";
    const std::string b = world.blog_fr() + "/";
    const std::string lq = world.linkedin_queue_fr() + "/";
    const std::string lp = world.linkedin_published_fr() + "/";
    const std::string trash = "home/data/Trash/files/";

    const std::string edit_from = post_text("A", random);
    const std::string queued = post_text("P", random);
    const std::string teaser = R"({"linkedin": "l", "twitter": "t"})";
    const std::string deleted = post_text("D", random);
    const std::string deleted_teaser = R"({"linkedin": "dl", "twitter": "dt"})";
    const std::string linkedin_queued = linkedin_text("L", random);
    const std::string linkedin_deleted = linkedin_text("LD", random);
    put(root / q / "a.md", edit_from);
    put(root / q / "p.md", queued);
    put(root / q / "p.social.json", teaser);
    put(root / q / "d.md", deleted);
    put(root / q / "d.social.json", deleted_teaser);
    put(root / q / "keep.md", post_text("K", random));
    put(root / b / "old.md", post_text("O", random));
    put(root / "project/content/en/queue/e.md", post_text("E", random));
    fs::create_directories(root / "project/content/en/blog");
    put(root / lq / "l.md", linkedin_queued);
    put(root / lq / "ld.md", linkedin_deleted);
    put(root / lp / "lp.md", linkedin_text("LP", random));
    const std::string published_before = post_text("Published", random);
    const std::string published_teaser = R"({"linkedin": "pl", "twitter": "pt"})";
    const std::string linkedin_published_before = linkedin_text("Posted", random);
    if (op.existing && !op.linkedin) {
        put(root / b / "p.md", published_before);
        put(root / b / "p.social.json", published_teaser);
    }
    if (op.existing && op.linkedin)
        put(root / lp / "l.md", linkedin_published_before);
    const std::string unpublished = api::mark_published(post_text("U", random), "2024-02-02");
    const std::string unpublished_teaser = R"({"linkedin": "ul", "twitter": "ut"})";
    if (op.kind == OpKind::Unpublish) {
        put(root / b / "u.md", unpublished);
        put(root / b / "u.social.json", unpublished_teaser);
    }

    // The project file: complete, except for the round that has it completed by the layout.
    const std::string yaml_done = state::serialize_project_yaml(project_with_layout());
    const std::string yaml_before =
        op.kind == OpKind::ProjectFile
            ? state::serialize_project_yaml(state::ProjectConfig::defaults())
            : yaml_done;
    put(root / world.project_file(), yaml_before);
    if (world.linked)
        fs::create_symlink(".dots/quilltide.yaml", root / "project/quilltide.yaml");

    // The settings.
    state::AppConfig settings{world.project().string(), state::LlmProvider::Claude, "old-key"};
    const std::string settings_before = state::serialize_app_config(settings);
    put(root / world.config_file(), settings_before);
    fs::permissions(root / world.config_file(), fs::perms::owner_read | fs::perms::owner_write);
    if (world.linked) {
        fs::create_directories(root / "config/quilltide");
        fs::create_symlink("../../dots/config.json", root / "config/quilltide/config.json");
    }
    fs::create_directories(world.home() / "data");

    switch (op.kind) {
    case OpKind::Edit: {
        round.edit_from = edit_from;
        round.edit_to = post_text("A edited", random);
        allowed.paths[q + "a.md"] = one_of({edit_from, round.edit_to});
        allowed.state_when_done[q + "a.md"] = round.edit_to;
        break;
    }
    case OpKind::Publish: {
        const std::string src = op.linkedin ? lq + "l.md" : q + "p.md";
        const std::string dst = op.linkedin ? lp + "l.md" : b + "p.md";
        const std::string text = op.linkedin ? linkedin_queued : queued;
        const std::string marked = api::mark_published(text, world.today);
        const std::string old = op.linkedin ? linkedin_published_before : published_before;
        if (op.existing && !op.trash_existing) {
            allowed.error_when_done = os_error_text(EEXIST);
            break;
        }
        allowed.paths[src] = one_of({text, std::nullopt});
        allowed.paths[dst] = one_of({std::nullopt, marked});
        allowed.survivors.push_back({{src, text}, {dst, marked}});
        allowed.state_when_done[src] = std::nullopt;
        allowed.state_when_done[dst] = marked;
        const std::string stem = op.linkedin ? "l" : "p";
        allowed.paths[trash + stem + ".md"] = one_of({std::nullopt});
        if (op.existing) {
            allowed.paths[dst].push_back(old);
            allowed.paths[trash + stem + ".md"].push_back(old);
            allowed.survivors.push_back({{dst, old}, {trash + stem + ".md", old}});
            allowed.state_when_done[trash + stem + ".md"] = old;
        }
        round.published = marked;
        // The next start sends a queued copy left beside the published one to the trash
        // (suffixed by GIO where an older post took the name there first).
        allowed.paths[trash + stem + ".md"].push_back(text);
        allowed.paths[trash + stem + ".2.md"] = one_of({std::nullopt, text});
        if (!op.linkedin) {
            if (!allowed.paths.contains(trash + "p.social.json"))
                allowed.paths[trash + "p.social.json"] = one_of({std::nullopt});
            allowed.paths[trash + "p.social.json"].push_back(teaser);
            allowed.paths[trash + "p.2.social.json"] = one_of({std::nullopt, teaser});
            allowed.paths[q + "p.social.json"] = one_of({teaser, std::nullopt});
            allowed.paths[b + "p.social.json"] = one_of({std::nullopt, teaser});
            allowed.survivors.push_back(
                {{q + "p.social.json", teaser}, {b + "p.social.json", teaser}});
            allowed.state_when_done[q + "p.social.json"] = std::nullopt;
            allowed.state_when_done[b + "p.social.json"] = teaser;
            if (op.existing) {
                allowed.paths[b + "p.social.json"].push_back(published_teaser);
                allowed.paths[trash + "p.social.json"].push_back(published_teaser);
                allowed.survivors.push_back({{b + "p.social.json", published_teaser},
                                             {trash + "p.social.json", published_teaser}});
                allowed.state_when_done[trash + "p.social.json"] = published_teaser;
            }
        }
        break;
    }
    case OpKind::Unpublish: {
        // The way back: the published post and its teaser to the queue, the post a draft again.
        const std::string drafted = api::mark_draft(unpublished);
        const std::pair<std::string, std::string> moves[] = {{"u.md", unpublished},
                                                             {"u.social.json", unpublished_teaser}};
        for (const auto& [name, text] : moves) {
            const std::string back = name == "u.md" ? drafted : text;
            allowed.paths[b + name] = one_of({text, std::nullopt});
            allowed.paths[q + name] = one_of({std::nullopt, back});
            allowed.survivors.push_back({{b + name, text}, {q + name, back}});
            allowed.state_when_done[b + name] = std::nullopt;
            allowed.state_when_done[q + name] = back;
            // The next start sends a published copy left beside the queued one to the trash.
            allowed.paths[trash + name] = one_of({std::nullopt, text});
        }
        round.published = drafted;
        break;
    }
    case OpKind::Delete: {
        std::vector<std::pair<std::string, std::string>> files;
        if (op.linkedin)
            files = {{"ld.md", linkedin_deleted}};
        else
            files = {{"d.md", deleted}, {"d.social.json", deleted_teaser}};
        for (const auto& [name, text] : files) {
            const std::string src = (op.linkedin ? lq : q) + name;
            allowed.paths[src] = one_of({text, std::nullopt});
            allowed.paths[trash + name] = one_of({std::nullopt, text});
            allowed.survivors.push_back({{src, text}, {trash + name, text}});
            allowed.state_when_done[src] = std::nullopt;
            allowed.state_when_done[trash + name] = text;
        }
        break;
    }
    case OpKind::Settings: {
        std::uniform_int_distribution<size_t> size(1, 200'000);
        round.new_api_key = "new-key-" + std::string(size(random), 'k');
        settings.provider = state::LlmProvider::DeepSeek;
        settings.api_key = round.new_api_key;
        const std::string after = state::serialize_app_config(settings);
        allowed.paths[world.config_file()] = one_of({settings_before, after});
        allowed.state_when_done[world.config_file()] = after;
        break;
    }
    case OpKind::ProjectFile:
        allowed.paths[world.project_file()] = one_of({yaml_before, yaml_done});
        allowed.state_when_done[world.project_file()] = yaml_done;
        break;
    }
    return round;
}

Result<void> run_op(const World& world, const Round& round) {
    const std::string project = world.project().string();
    const Op& op = round.op;
    const auto existing = op.trash_existing ? api::ExistingPost::Trash : api::ExistingPost::Refuse;
    switch (op.kind) {
    case OpKind::Edit:
        TRY(api::save_post_edit(project, "fr", "a.md", round.edit_to, round.edit_from,
                                state::ProjectConfig::load(project)));
        return {};
    case OpKind::Publish:
        if (op.linkedin)
            return api::publish_linkedin_post(
                project, "fr", "l.md", state::ProjectConfig::load(project), world.today, existing);
        return api::publish_post_files(project, "fr", "p.md", state::ProjectConfig::load(project),
                                       world.today, existing);
    case OpKind::Delete:
        if (op.linkedin)
            TRY(api::delete_linkedin_queued(project, "fr", "ld.md"));
        else
            TRY(api::delete_queued(project, "fr", "d.md", state::ProjectConfig::load(project)));
        return {};
    case OpKind::Settings:
        return state::AppConfig{project, state::LlmProvider::DeepSeek, round.new_api_key}.save();
    case OpKind::ProjectFile:
        (void)state::ProjectConfig::load(project);
        return {};
    case OpKind::Unpublish:
        TRY(api::unpublish_post_files(project, "fr", "u.md", state::ProjectConfig::load(project)));
        return {};
    }
    return {};
}

Snapshot snapshot(const fs::path& root) {
    Snapshot snap;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).string();
        // Of the home folder only the trashed files count; GIO keeps its own notes beside them.
        if (rel.starts_with("home/") && !rel.starts_with("home/data/Trash/files/"))
            continue;
        // Asked first, because is_regular_file follows a link and would record the target's
        // content under the link's path.
        if (it->is_symlink())
            snap[rel] = LINK_MARK + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            snap[rel] = read_all(it->path());
    }
    return snap;
}

namespace {

std::string shown(const std::optional<std::string>& content) {
    if (!content)
        return "absent";
    return std::to_string(content->size()) + " bytes \"" + content->substr(0, 24) + "...\"";
}

std::optional<std::string> at(const Snapshot& snap, const std::string& path) {
    auto it = snap.find(path);
    return it == snap.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace

std::vector<std::string> check_round(const World& world, const Snapshot& before,
                                     const Snapshot& after, const Allowed& allowed,
                                     const std::optional<std::string>& done) {
    std::vector<std::string> problems;
    std::set<std::string> paths;
    // Paths come from both snapshots and from the rules, so that a vanished file, a new one and an
    // expected one that never came are all looked at.
    for (const auto* snap : {&before, &after})
        for (const auto& [path, content] : *snap)
            paths.insert(path);
    for (const auto& [path, contents] : allowed.paths)
        paths.insert(path);

    for (const std::string& path : paths) {
        const auto now = at(after, path);
        if (auto it = allowed.paths.find(path); it != allowed.paths.end()) {
            // now is empty for a missing file, which passes only if the rule lists absence.
            if (std::ranges::find(it->second, now) == it->second.end())
                problems.push_back(path + ": neither the old nor the new text but " + shown(now));
        } else if (!state::is_temporary_name(fs::path(path).filename().string()) &&
                   now != at(before, path)) {
            // Temporary names are exempt, since a kill can leave one behind; leftovers finds
            // those.
            problems.push_back(path + ": changed from " + shown(at(before, path)) + " to " +
                               shown(now));
        }
    }
    for (const auto& places : allowed.survivors) {
        // The comparison is exact, so a truncated copy does not count as a survivor.
        const bool kept = std::ranges::any_of(
            places, [&](const auto& place) { return at(after, place.first) == place.second; });
        if (!kept)
            problems.push_back("lost: the text of " + places.front().first + " is nowhere whole");
    }
    if (done) {
        // Success arrives as an empty string; only a refused publish expects an error text.
        const std::string expected = allowed.error_when_done.value_or("");
        if (*done != expected)
            problems.push_back("finished with \"" + *done + "\" instead of \"" + expected + "\"");
        for (const auto& [path, content] : allowed.state_when_done)
            if (at(after, path) != content)
                problems.push_back("finished, yet " + path + " is " + shown(at(after, path)) +
                                   " instead of " + shown(content));
    }
    struct stat st {};
    // A missing file is passed over here, as the path check above reports it.
    if (::stat((world.root / world.config_file()).c_str(), &st) == 0 && (st.st_mode & 0777) != 0600)
        problems.push_back("config.json lost its owner-only permissions");
    return problems;
}

std::vector<std::string> check_lists(const World& world) {
    std::vector<std::string> problems;
    const std::string project = world.project().string();
    const state::ProjectPosts posts = state::load_posts(project);
    const state::ProjectConfig config = state::ProjectConfig::load(project);
    auto on_disk = [](const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.size() > 3 && name.ends_with(".md"))
                names.push_back(name);
        }
        std::ranges::sort(names);
        return names;
    };
    auto compare = [&](const char* list, auto records, const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& record : records) {
            if (state::is_temporary_name(record.file_name))
                problems.push_back(std::string(list) + " shows a temporary file " +
                                   record.file_name);
            names.push_back(record.file_name);
        }
        std::ranges::sort(names);
        if (names != on_disk(dir))
            problems.push_back(std::string(list) + " does not show the post files on disk");
    };
    for (const char* lang : {"fr", "en"}) {
        const auto [queue, published] = config.resolve_paths(project, lang);
        const auto [linkedin_queue, linkedin_published] =
            state::resolve_linkedin_paths(project, lang);
        compare("blog queue", state::blog_list(posts, lang, state::Section::Queue), queue);
        compare("blog published", state::blog_list(posts, lang, state::Section::Published),
                published);
        compare("LinkedIn queue", state::linkedin_list(posts, lang, state::Section::Queue),
                linkedin_queue);
        compare("LinkedIn published", state::linkedin_list(posts, lang, state::Section::Published),
                linkedin_published);
    }
    return problems;
}

// Right after a kill such files are merely counted; after next_start each one is a violation.
std::vector<std::string> leftovers(const Snapshot& snap) {
    std::vector<std::string> found;
    for (const auto& [path, content] : snap)
        if (state::is_temporary_name(fs::path(path).filename().string()))
            found.push_back(path);
    return found;
}

std::vector<std::string> next_start(const World& world) {
    state::remove_settings_leftovers();
    const std::string project = world.project().string();
    state::remove_project_leftovers(project);
    std::vector<std::string> notices;
    if (auto notice =
            api::finish_interrupted_publication(project, state::ProjectConfig::load(project)))
        notices.push_back(std::move(*notice));
    return notices;
}

std::vector<std::string> check_one_copy(const World& world, const Round& round,
                                        const Snapshot& restarted) {
    std::vector<std::string> problems;
    if ((round.op.kind != OpKind::Publish && round.op.kind != OpKind::Unpublish) ||
        round.published.empty())
        return problems;
    const PublishedPlaces places = published_places(world, round.op);
    if (at(restarted, places.destination) != round.published)
        return problems;
    if (restarted.contains(places.source))
        problems.push_back("the post is both queued and published");
    if (!places.source_teaser.empty() && restarted.contains(places.source_teaser))
        problems.push_back("the teaser is still in the queue beside the published post");
    return problems;
}

PublishedPlaces published_places(const World& world, const Op& op) {
    if (op.kind == OpKind::Unpublish)
        return {world.blog_fr() + "/u.md", world.queue_fr() + "/u.md",
                world.blog_fr() + "/u.social.json", world.queue_fr() + "/u.social.json"};
    if (op.linkedin)
        return {world.linkedin_queue_fr() + "/l.md", world.linkedin_published_fr() + "/l.md"};
    return {world.queue_fr() + "/p.md", world.blog_fr() + "/p.md",
            world.queue_fr() + "/p.social.json", world.blog_fr() + "/p.social.json"};
}

} // namespace quill::crash
