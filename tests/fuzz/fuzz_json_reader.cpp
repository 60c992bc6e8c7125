// The top-level JSON reader behind the settings and teaser files, against nlohmann's full parser:
// both accept the same texts (the reader also refuses a top-level key given twice) and agree on
// every member of the root.
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "state/file_io.hpp"
#include "state/json_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using quill::fuzz::check;
using quill::state::json::TopLevel;
using quill::state::json::Value;
using Json = nlohmann::ordered_json;

namespace {

// Whether a member read by the reader is the same as the parser's.
bool same(const Value& value, const Json& parsed) {
    switch (value.kind) {
    case Value::Kind::Null:
        return parsed.is_null();
    case Value::Kind::String:
        // The type test comes first because get_ref throws on a value that is not a string.
        return parsed.is_string() && parsed.get_ref<const std::string&>() == value.text;
    case Value::Kind::Other:
        // Numbers, booleans, arrays and objects are compared by kind alone, so 1 and [2] both
        // count as the same as an Other member.
        return !parsed.is_null() && !parsed.is_string();
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quill::fuzz::text_of(data, size);
    const auto top = quill::state::json::read_top_level(text);

    // The parser itself takes a repeated key, so the callback records the root's keys to spot one.
    bool duplicate = false;
    std::vector<std::string> keys;
    auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 is a key of the root object: {"a":1,"a":2} sets `duplicate`, while the repeat in
        // {"a":{"b":1,"b":2}} comes at depth 2 and is ignored.
        if (event == Json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            duplicate = duplicate || std::find(keys.begin(), keys.end(), key) != keys.end();
            keys.push_back(key);
        }
        // Returning false would drop the value from `doc` and spoil the comparison below.
        return true;
    };
    // With exceptions off, malformed text gives a discarded value instead of a throw.
    const Json doc = Json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    const bool accepted = !doc.is_discarded() && !duplicate;
    check(top.has_value() == accepted, "the reader and the parser accept the same texts");
    if (!top)
        return 0;

    switch (top->kind) {
    case TopLevel::Kind::Object:
        check(doc.is_object() && doc.size() == top->members.size(), "same object");
        for (std::size_t i = 0; i < top->members.size(); ++i) {
            const auto& [name, value] = top->members[i];
            // `keys[i]` is in range: without duplicates there is one key per member of `doc`,
            // whose size was just compared. A matching name also means `doc.at` below cannot
            // throw.
            check(name == keys[i], "members in document order");
            check(same(value, doc.at(name)), "same member value");
            // Compares addresses, so `find` has to point into `members`, not at an equal copy.
            check(quill::state::json::find(*top, name) == &value, "find gives the member");
        }
        break;
    case TopLevel::Kind::Array:
        check(doc.is_array() && doc.size() == top->members.size(), "same array");
        for (std::size_t i = 0; i < top->members.size(); ++i) {
            check(top->members[i].first.empty(), "array elements have no name");
            check(same(top->members[i].second, doc[i]), "same element");
        }
        break;
    case TopLevel::Kind::Other:
        check(!doc.is_object() && !doc.is_array() && top->members.empty(), "same scalar");
        break;
    }
    // A scalar root has no members, so this loop then checks nothing.
    for (const auto& [name, value] : top->members)
        check(quill::valid_utf8(name) && quill::valid_utf8(value.text),
              "texts read are valid UTF-8");
    return 0;
}
