/*
 * Translates generators and language rules to fixed text names and back, with one table for each
 * enum serving both directions. The four public functions only choose a table; the lookups are
 * shared linear searches.
 */
#include "state/site_rules.hpp"

#include <array>
#include <utility>

namespace quill::state {

namespace {

constexpr std::array<std::pair<Generator, std::string_view>, 6> GENERATORS{{
    {Generator::Hugo, "hugo"},
    {Generator::Jekyll, "jekyll"},
    {Generator::Hexo, "hexo"},
    {Generator::Eleventy, "eleventy"},
    {Generator::Astro, "astro"},
    {Generator::Zola, "zola"},
}};

// The names need not mirror the enumerators: FileSuffix is "suffix". Changing one stops text that
// holds the old name from being recognised.
constexpr std::array<std::pair<LanguageRule, std::string_view>, 4> RULES{{
    {LanguageRule::Single, "single"},
    {LanguageRule::FileSuffix, "suffix"},
    {LanguageRule::Folder, "folder"},
    {LanguageRule::FrontMatter, "front_matter"},
}};

// A value without a row gives an empty view, so a new enumerator needs its row here too.
template <typename Table, typename Value>
std::string_view name_in(const Table& table, Value value) {
    for (const auto& [v, name] : table)
        if (v == value)
            return name;
    return {};
}

// The result type follows the table's first column. Matching is exact: "hugo" is found, "Hugo"
// gives none.
template <typename Table>
auto value_in(const Table& table, std::string_view name)
    -> std::optional<typename Table::value_type::first_type> {
    for (const auto& [v, n] : table)
        if (n == name)
            return v;
    return std::nullopt;
}

} // namespace

std::string_view generator_name(Generator generator) {
    return name_in(GENERATORS, generator);
}
std::optional<Generator> generator_from_name(std::string_view name) {
    return value_in(GENERATORS, name);
}
std::string_view language_rule_name(LanguageRule rule) {
    return name_in(RULES, rule);
}
std::optional<LanguageRule> language_rule_from_name(std::string_view name) {
    return value_in(RULES, name);
}

} // namespace quill::state
