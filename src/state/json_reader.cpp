#include "state/json_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace quill::state::json {

namespace {

// Collects only what sits directly inside the root value; deeper values are checked by the parser
// for syntax and otherwise passed over.
class TopLevelSax {
  public:
    using json_t = nlohmann::json;

    explicit TopLevelSax(TopLevel& out) : out_(out) {}

    bool duplicate() const { return duplicate_; }

    bool null() { return scalar(Value{Value::Kind::Null, {}, {}}); }
    bool boolean(bool) { return scalar(Value{}); }
    bool number_integer(json_t::number_integer_t) { return scalar(Value{}); }
    bool number_unsigned(json_t::number_unsigned_t) { return scalar(Value{}); }
    bool number_float(json_t::number_float_t, const std::string&) { return scalar(Value{}); }
    bool string(std::string& s) {
        if (depth_ == 2 && in_member_array_) {
            if (auto& strings = out_.members.back().second.strings)
                strings->push_back(s);
            return true;
        }
        return scalar(Value{Value::Kind::String, std::move(s), {}});
    }
    bool binary(json_t::binary_t&) { return scalar(Value{}); }

    bool start_object(std::size_t) {
        if (depth_ == 0)
            out_.kind = TopLevel::Kind::Object;
        else
            value_at_depth_one(Value{});
        not_all_strings();
        ++depth_;
        return true;
    }
    bool key(std::string& k) {
        if (depth_ == 1) {
            if (!seen_.insert(k).second) {
                duplicate_ = true;
                return false; // stops the parse
            }
            pending_key_ = std::move(k);
        }
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        not_all_strings();
        if (depth_ == 0) {
            out_.kind = TopLevel::Kind::Array;
        } else if (depth_ == 1 && out_.kind == TopLevel::Kind::Object) {
            Value array;
            array.strings.emplace();
            value_at_depth_one(std::move(array));
            in_member_array_ = true;
        } else {
            value_at_depth_one(Value{});
        }
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        if (depth_ == 1)
            in_member_array_ = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // Anything but a string inside a member's array makes it not a list of strings.
    void not_all_strings() {
        if (depth_ == 2 && in_member_array_)
            out_.members.back().second.strings.reset();
    }
    bool scalar(Value v) {
        not_all_strings();
        if (depth_ == 0)
            out_.kind = TopLevel::Kind::Other;
        else
            value_at_depth_one(std::move(v));
        return true;
    }
    void value_at_depth_one(Value v) {
        if (depth_ == 1)
            out_.members.emplace_back(std::move(pending_key_), std::move(v));
    }

    TopLevel& out_;
    std::size_t depth_ = 0;
    std::string pending_key_;
    std::unordered_set<std::string> seen_;
    bool duplicate_ = false;
    bool in_member_array_ = false;
};

} // namespace

std::optional<TopLevel> read_top_level(std::string_view text) {
    TopLevel top;
    TopLevelSax sax(top);
    try {
        // The true rejects text after the value; the false makes comments a syntax error.
        bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                            nlohmann::json::input_format_t::json, true, false);
        if (!ok || sax.duplicate())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return top;
}

// The pointer leads into top.members, so it must not outlive top or a change to that vector.
const Value* find(const TopLevel& top, std::string_view name) {
    auto it = std::find_if(top.members.begin(), top.members.end(),
                           [&](const auto& member) { return member.first == name; });
    return it == top.members.end() ? nullptr : &it->second;
}

} // namespace quill::state::json
