#include "state/language_names.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill::state;

TEST(LanguageName, EnglishNamesForCodesAndTheCodeOtherwise) {
    struct Case {
        std::string code;
        std::string name;
    };
    for (const auto& c : std::vector<Case>{{"fr", "French"},
                                           {"en", "English"},
                                           {"de", "German"},
                                           {"zh", "Chinese"},
                                           {"fil", "Filipino"},
                                           {"pt-br", "Portuguese"},
                                           {"zh_Hant", "Chinese"},
                                           {"xq", "xq"},
                                           {"DE", "DE"},
                                           {"d", "d"},
                                           {"de-", "de-"},
                                           {"deut", "deut"},
                                           {"", ""}}) {
        SCOPED_TRACE("code '" + c.code + "'");
        EXPECT_EQ(language_name(c.code), c.name);
    }
}
