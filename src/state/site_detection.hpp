#pragma once

// Recognising a static-site generator's blog by its config file, and reading what the blog says
// of itself (name, address, author, language) there.

#include "base/result.hpp"
#include "state/project_config.hpp"
#include "state/site_rules.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quill::state {

struct SiteIdentity {
    std::string name;
    std::string url;
    std::string author;
};

struct DetectedSite {
    SiteRules rules;
    ContentPaths paths; // folders relative to the project, by language
    std::vector<std::string> static_dirs;
    SiteIdentity identity;
};

// None when no generator's config file is there; an error naming the file, the line and the
// parser's message when the config is there but does not parse.
[[nodiscard]] Result<std::optional<DetectedSite>> detect_site(const std::filesystem::path& folder);
// The same as part of an open, its walks counted in `walks`.
[[nodiscard]] Result<std::optional<DetectedSite>> detect_site(const std::filesystem::path& folder,
                                                              WalkBudget& walks);

// The generator's pattern for a post's address (Jekyll's and Hexo's "permalink" setting), empty
// when its config names none.
std::string site_permalink(const std::filesystem::path& folder, Generator generator);

// The system prompt of a project made for a generator's blog: it names the blog and nothing else.
std::string neutral_system_prompt(std::string_view site_name);

// What the detection looked at, for the message shown when nothing was recognised.
std::vector<std::string> looked_at_places();

} // namespace quill::state
