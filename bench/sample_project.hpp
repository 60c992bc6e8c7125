#pragma once

// A generated blog project: `posts` posts of about 4 KB spread over the eight post directories
// (blog queue and published, LinkedIn queue and published, fr and en), a teaser file beside every
// other blog post, and a quilltide.yaml. Shared by the load benchmarks.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quill::bench {

// In bytes, and met exactly by post_text; an accented letter counts as two in UTF-8.
inline constexpr std::size_t POST_SIZE = 4096;

// The order carries meaning: make_project picks an entry by index modulo 8 and treats positions 4
// and above as LinkedIn, so adding or moving an entry means changing those numbers too.
inline constexpr const char* DIRS[] = {"content/fr/queue",
                                       "content/en/queue",
                                       "content/fr/blog",
                                       "content/en/blog",
                                       "content/fr/linkedin/queue",
                                       "content/en/linkedin/queue",
                                       "content/fr/linkedin/published",
                                       "content/en/linkedin/published"};

// Replaces a file that is already there. The parent directory must exist, since opening a stream
// creates none.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string post_text(int i, bool linkedin) {
    // Days stay within 1 to 28, valid in every month, and months within 1 to 9, so the fixed 0
    // before the month is enough. Post 30 gets day 3 and month 4, hence 2024-04-03.
    std::string day = std::to_string(1 + i % 28);
    if (day.size() == 1)
        day = "0" + day;
    std::string text = "---\n";
    text += linkedin ? "topic: \"Topic " : "title: \"Post number ";
    text += std::to_string(i) + "\"\n";
    if (!linkedin)
        text += "description: \"A generated post to measure the readers\"\n";
    text += "date: \"2024-0" + std::to_string(1 + i % 9) + "-" + day + "\"\n";
    text += "lang: \"fr\"\nstatus: \"draft\"\n";
    if (!linkedin)
        text += "author: \"Bench\"\ntags:\n  - \"carrière\"\n  - \"développement\"\n";
    text += "---\n\n# Heading\n\n";
    static const std::string paragraph =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat — café.\n\n";
    while (text.size() + paragraph.size() <= POST_SIZE)
        text += paragraph;
    // Dots fill what whole paragraphs leave over. The subtraction is unsigned and holds because
    // the loop never passes POST_SIZE and the front matter is far shorter.
    text.append(POST_SIZE - text.size(), '.');
    return text;
}

// Writes the project into `root` (created); returns every file the post readers open.
inline std::vector<std::filesystem::path> make_project(const std::filesystem::path& root,
                                                       int posts) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    fs::create_directories(root);
    write_file(root / "quilltide.yaml",
               "site_name: Bench\nsite_url: https://bench.example\nauthor: Bench\n"
               "default_tags: [a]\nsystem_prompt: p\nsocial_enabled: true\n"
               "content_paths:\n  langs:\n"
               "    fr: {queue: content/fr/queue, blog: content/fr/blog}\n"
               "    en: {queue: content/en/queue, blog: content/en/blog}\n");
    for (const char* dir : DIRS)
        fs::create_directories(root / dir);
    for (int i = 0; i < posts; ++i) {
        int d = i % 8;
        bool linkedin = d >= 4;
        std::string name = "post-" + std::to_string(i) + ".md";
        fs::path post = root / DIRS[d] / name;
        write_file(post, post_text(i, linkedin));
        files.push_back(post);
        // i / 8 is the number of full rounds over the directories, and even rounds get teasers:
        // posts 0 to 3 and 16 to 19 have one, 8 to 11 have none.
        if (!linkedin && (i / 8) % 2 == 0) {
            fs::path teaser = root / DIRS[d] / ("post-" + std::to_string(i) + ".social.json");
            // Mixes JSON escapes (the dash, the line break) with a raw UTF-8 emoji, so that a
            // reader has to handle both.
            write_file(teaser, "{\n  \"linkedin\": \"Teaser for LinkedIn, post " +
                                   std::to_string(i) +
                                   " \\u2014 with a line\\nbreak\",\n  \"twitter\": \"Short one "
                                   "for X 🧵\"\n}");
            files.push_back(teaser);
        }
    }
    // Posts and teasers in the order written, without quilltide.yaml: 16 posts give 20 paths.
    return files;
}

// A Hugo blog of `posts` posts in four sections and five languages (translations as "x.fr.md"),
// a draft in every five, with its hugo.toml: the shape of the multilingual blogs people have.
inline void make_hugo_project(const std::filesystem::path& root, int posts) {
    namespace fs = std::filesystem;
    static constexpr const char* SECTIONS[] = {"posts", "notes", "news", "guides"};
    static constexpr const char* LANGS[] = {"en", "fr", "de", "es", "pt"};
    fs::create_directories(root);
    std::string config = "baseURL = \"https://bench.example/\"\ntitle = \"Bench\"\n"
                         "defaultContentLanguage = \"en\"\n[params]\nmainSections = [\"posts\"]\n";
    for (const char* lang : LANGS)
        config += std::string("[languages.") + lang + "]\nweight = 1\n";
    write_file(root / "hugo.toml", config);
    for (const char* section : SECTIONS)
        fs::create_directories(root / "content" / section);
    for (int i = 0; i < posts; ++i) {
        const std::string lang = LANGS[i % 5];
        const std::string suffix = lang == "en" ? "" : "." + lang;
        std::string text = post_text(i, false);
        // The app's own keys make way for Hugo's: a draft flag instead of a status.
        const std::size_t status = text.find("status: \"draft\"\n");
        text.replace(status, 16, (i % 5 == 4) ? "draft: true\n" : "draft: false\n");
        write_file(root / "content" / SECTIONS[(i / 5) % 4] /
                       ("post-" + std::to_string(i / 5) + suffix + ".md"),
                   text);
    }
}

} // namespace quill::bench
