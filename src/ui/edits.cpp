#include "ui/edits.hpp"

#include <nlohmann/json.hpp>
#include <ostream>

namespace quill::ui {

namespace {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

nlohmann::json edit_to_json(const Edit& edit) {
    using nlohmann::json;
    return std::visit(Overloaded{
                          [](const CreateElement& e) {
                              return json::array({"element", e.node, e.tag});
                          },
                          [](const CreateText& e) {
                              return json::array({"text", e.node, e.text});
                          },
                          [](const SetAttribute& e) {
                              return json::array({"set_attribute", e.node, e.name, e.value});
                          },
                          [](const RemoveAttribute& e) {
                              return json::array({"remove_attribute", e.node, e.name});
                          },
                          [](const SetText& e) {
                              return json::array({"set_text", e.node, e.text});
                          },
                          [](const SetValue& e) {
                              return json::array({"set_value", e.node, e.value});
                          },
                          [](const SetDisabled& e) {
                              return json::array({"set_disabled", e.node, e.disabled});
                          },
                          [](const Insert& e) {
                              return json::array({"insert", e.parent, e.node,
                                                  e.before ? json(*e.before) : json(nullptr)});
                          },
                          [](const Remove& e) {
                              return json::array({"remove", e.node});
                          },
                          [](const SetInnerHtml& e) {
                              return json::array({"set_inner_html", e.node, e.html});
                          },
                          [](const Listen& e) {
                              return json::array({"listen", e.node, e.type});
                          },
                      },
                      edit);
}

} // namespace

nlohmann::json edits_to_json(const std::vector<Edit>& edits) {
    auto out = nlohmann::json::array();
    for (const auto& edit : edits)
        out.push_back(edit_to_json(edit));
    return out;
}

std::ostream& operator<<(std::ostream& out, const Edit& edit) {
    return out << edit_to_json(edit).dump();
}

void PrintTo(const Edit& edit, std::ostream* out) {
    *out << edit;
}

} // namespace quill::ui
