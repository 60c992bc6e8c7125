// The teasers read from a model's reply, on arbitrary text: the cleaned reply lies inside the
// reply, teasers taken are valid UTF-8, and they read back from a fenced reply that carries them.
#include "api/generation.hpp"
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "state/file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

using quill::valid_utf8;
using quill::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = quill::fuzz::text_of(data, size);
    const std::string_view cleaned = quill::api::clean_social_reply(reply);
    check(quill::fuzz::inside(cleaned, reply), "the cleaned reply lies inside the reply");
    check(cleaned.size() <= reply.size(), "cleaning never adds");

    const auto social = quill::api::parse_social_reply(reply);
    if (!social)
        return 0;
    check(valid_utf8(social->linkedin) && valid_utf8(social->twitter),
          "the teasers are valid UTF-8");
    nlohmann::json doc{{"twitter", social->twitter}, {"linkedin", social->linkedin}};
    const auto again = quill::api::parse_social_reply(" \n```json\n" + doc.dump(2) + "\n```\n");
    check(again && *again == *social, "the teasers read back from a fenced reply");
    return 0;
}
