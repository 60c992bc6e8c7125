// The ".env" loader on arbitrary text, against an in-memory environment. What it sets is a
// well-formed name with a bounded, NUL-free value, only when the name was unset and accepted; and
// the pairs it sets, written back double-quoted, load again to the same pairs.
#include "fuzz_check.hpp"
#include "main/dotenv.hpp"
#include "state/providers.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using quill::fuzz::check;
using quill::startup::apply_dotenv;
using quill::startup::MAX_DOTENV_VALUE;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool is_name(const std::string& name) {
    auto start = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    auto rest = [&](char c) { return start(c) || (c >= '0' && c <= '9') || c == '.'; };
    if (name.empty() || !start(name.front()))
        return false;
    for (char c : name)
        if (!rest(c))
            return false;
    return true;
}

using Environment = std::map<std::string, std::string>;

// What the process environment holds. Built once: copying its long values for every input would
// cost more than the parsing.
const Environment& process_environment() {
    static const Environment env{{"HOME", "/home/writer"},
                                 {"EMPTY", ""},
                                 {"DEEPSEEK_API_KEY", "sk-from-the-environment"},
                                 {"HALF", std::string(MAX_DOTENV_VALUE / 2, 'h')},
                                 {"FULL", std::string(MAX_DOTENV_VALUE, 'f')}};
    return env;
}

// Loads `text` over `base` and what it sets (kept in `set_pairs`, in order).
quill::Result<void> load(std::string_view text, const Environment& base,
                         const quill::startup::NameFilter& settable, Pairs& set_pairs) {
    Environment added;
    const quill::startup::EnvGetter get = [&](const std::string& name) {
        for (const Environment* env : {static_cast<const Environment*>(&added), &base})
            if (auto it = env->find(name); it != env->end())
                return std::optional<std::string>(it->second);
        return std::optional<std::string>();
    };
    const quill::startup::EnvSetter set = [&](const std::string& name, const std::string& value) {
        check(settable(name), "only accepted names are set");
        check(!added.contains(name) && !base.contains(name),
              "a variable that is set keeps its value");
        check(is_name(name), "names are well formed");
        check(value.size() <= MAX_DOTENV_VALUE, "values are bounded");
        check(value.find('\0') == std::string::npos, "values hold no NUL byte");
        added.emplace(name, value);
        set_pairs.emplace_back(name, value);
    };
    return apply_dotenv(text, get, set, settable);
}

// A double-quoted form that reads back as `value`.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
        case '"':
        case '\\':
        case '$':
            out += '\\';
            out += c;
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quill::fuzz::text_of(data, size);

    // Every name accepted: the most paths through the parser.
    Pairs pairs;
    auto all = [](std::string_view) { return true; };
    auto loaded = load(text, process_environment(), all, pairs);
    if (!loaded)
        check(loaded.error().message.starts_with("line "), "errors name their line");

    std::string written;
    for (const auto& [name, value] : pairs)
        written += name + "=" + quoted(value) + "\n";
    Pairs again;
    check(load(written, Environment(), all, again).has_value(), "written pairs load");
    check(again == pairs, "written pairs load to the same pairs");

    // The app's own filter: only the API keys, and only those the environment lacks.
    Pairs app_pairs;
    (void)load(text, process_environment(), quill::state::is_provider_key_variable, app_pairs);
    for (const auto& [name, value] : app_pairs)
        check(name == "ANTHROPIC_API_KEY", "only the unset API key is taken");
    return 0;
}
