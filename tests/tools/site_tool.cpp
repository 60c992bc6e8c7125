// The app's reads and writes of a blog, from the command line, for tests that hold them against
// the blog's own generator: what the lists hold, a publication, a new post with its teasers.
//   site_tool lists <folder>
//   site_tool publish <folder> <lang> <file_name>
//   site_tool unpublish <folder> <lang> <file_name>   (prints the post's queued name)
//   site_tool generate <folder> <lang> <title>
#include "api/blog_queue.hpp"
#include "base/calendar.hpp"
#include "state/open_project.hpp"
#include "state/posts.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using namespace quill;

namespace {

int usage() {
    std::fputs("usage: site_tool lists <folder>\n"
               "       site_tool publish <folder> <lang> <file_name>\n"
               "       site_tool unpublish <folder> <lang> <file_name>\n"
               "       site_tool generate <folder> <lang> <title>\n",
               stderr);
    return 2;
}

int failed(const Error& error) {
    std::fprintf(stderr, "site_tool: %s\n", error.message.c_str());
    return 1;
}

nlohmann::json names(const std::vector<state::Post>& posts) {
    nlohmann::json out = nlohmann::json::array();
    for (const state::Post& post : posts)
        out.push_back(post.file_name);
    return out;
}

int lists(std::string_view folder) {
    const state::OpenProject opened = state::open_project(folder);
    nlohmann::ordered_json out;
    out["languages"] = opened.config.languages();
    out["lists"] = nlohmann::ordered_json::object();
    for (const std::string& lang : opened.config.languages())
        out["lists"][lang] = {
            {"queue", names(state::blog_list(opened.posts, lang, state::Section::Queue))},
            {"published", names(state::blog_list(opened.posts, lang, state::Section::Published))},
        };
    // Where each list's names start from: the project folder for a generator's blog, the list's
    // own folder otherwise.
    out["generator"] =
        opened.config.site ? state::generator_name(opened.config.site->generator) : "";
    out["folders"] = nlohmann::ordered_json::object();
    for (const std::string& lang : opened.config.languages()) {
        const auto [queue, published] = opened.config.resolve_paths(folder, lang);
        out["folders"][lang] = {
            {"queue", queue.lexically_relative(folder).generic_string()},
            {"published", published.lexically_relative(folder).generic_string()},
        };
    }
    out["problem"] = opened.report.problem;
    std::puts(out.dump(1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}

int publish(std::string_view folder, std::string_view lang, std::string_view file_name) {
    const state::OpenProject opened = state::open_project(folder);
    auto done = api::publish_post_files(folder, lang, file_name, opened.config, today_local());
    return done ? 0 : failed(done.error());
}

int unpublish(std::string_view folder, std::string_view lang, std::string_view file_name) {
    const state::OpenProject opened = state::open_project(folder);
    auto done = api::unpublish_post_files(folder, lang, file_name, opened.config);
    if (!done)
        return failed(done.error());
    std::printf("%s\n", done->moved.destination.c_str());
    return 0;
}

int generate(std::string_view folder, std::string_view lang, std::string_view title) {
    const state::OpenProject opened = state::open_project(folder);
    const std::string marker = "TEASER-MARKER-" + std::string(title);
    auto path = api::save_to_queue(folder, title, "A short description.", lang,
                                   "A short body, written for a test.\n", opened.config);
    if (!path)
        return failed(path.error());
    auto social = api::save_social(
        *path, {.linkedin = "LinkedIn teaser " + marker, .twitter = "X teaser " + marker});
    if (!social)
        return failed(social.error());
    std::puts(path->c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "lists" && argc == 3)
        return lists(argv[2]);
    if (command == "publish" && argc == 5)
        return publish(argv[2], argv[3], argv[4]);
    if (command == "unpublish" && argc == 5)
        return unpublish(argv[2], argv[3], argv[4]);
    if (command == "generate" && argc == 5)
        return generate(argv[2], argv[3], argv[4]);
    return usage();
}
