#include "api/slug.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

struct SlugCase {
    std::string title;
    std::string slug;
};

class Slugify : public testing::TestWithParam<SlugCase> {};

TEST_P(Slugify, GivesTheExpectedSlug) {
    EXPECT_EQ(quill::api::slugify(GetParam().title), GetParam().slug) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, Slugify,
    testing::Values(SlugCase{"Hello, World!", "hello-world"}, SlugCase{"  Déjà vu  ", "deja-vu"},
                    SlugCase{"L'été 2024", "lete-2024"}, SlugCase{"Rock & Roll", "rock-roll"},
                    SlugCase{"Top 10", "top-10"}, SlugCase{"naïve_café", "naive-cafe"},
                    SlugCase{"ÉCOLE", "ecole"}, SlugCase{"Straße", "straße"},
                    SlugCase{"año", "año"}, SlugCase{"?!... --- ''", ""}, SlugCase{"", ""},
                    // Only the French accents fold; capitals fold once lowered.
                    SlugCase{"ÀÇÈÎÔÙÜ", "aceiouu"}, SlugCase{"Ñandú Œuvre", "ñandú-œuvre"},
                    // Runs of separators collapse and never survive at the ends.
                    SlugCase{"__a - - b__", "a-b"}, SlugCase{"a-!-b", "a-b"}, SlugCase{"a!b", "ab"},
                    // Tabs, newlines and emoji are dropped, not turned into hyphens.
                    SlugCase{"one\ttwo\nthree", "onetwothree"}, SlugCase{"Go 🚀 now", "go-now"},
                    // Full case mapping: a final capital sigma becomes the final form.
                    SlugCase{"ΣΟΦΟΣ", "σοφος"},
                    // Unicode letters and numbers beyond the basic categories.
                    SlugCase{"Ⓐ ½ Ⅻ", "ⓐ-½-ⅻ"}, SlugCase{"日本語 テスト", "日本語-テスト"},
                    // Ill-formed UTF-8 bytes are dropped like punctuation.
                    SlugCase{"ab\xff\xfe"
                             "cd",
                             "abcd"}));

} // namespace
