#include "ui/host.hpp"

#include <algorithm>
#include <glib.h>
#include <limits>

namespace quill::ui {

namespace {

// How much of an unreadable message goes into the debug log.
constexpr std::size_t LOGGED_MESSAGE_LIMIT = 200;

// Reads an optional member: missing and null both give an empty optional, and a value that fails
// the `is` test gives an error naming the field. The test runs before get<T>(), which would throw
// on a value of the wrong kind or quietly convert between number types.
template <typename T>
Result<std::optional<T>> optional_field(const nlohmann::json& doc, const char* name,
                                        bool (nlohmann::json::*is)() const noexcept) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null())
        return std::optional<T>();
    if (!((*it).*is)())
        return fail(std::string(name) + " has the wrong type");
    return std::optional<T>(it->get<T>());
}

// `sizes` may be left out, which gives an empty list, but a null there is an error because it is
// not an array. Entries keep their order, and a repeated key stays in the list twice.
Result<ViewportReport> parse_viewport(const nlohmann::json& viewport) {
    const char* const shape = "viewport is not {top, height, sizes: [[key, height]...]}";
    if (!viewport.is_object())
        return fail(shape);
    auto top = viewport.find("top");
    auto height = viewport.find("height");
    if (top == viewport.end() || !top->is_number() || height == viewport.end() ||
        !height->is_number())
        return fail(shape);
    ViewportReport out{top->get<double>(), height->get<double>(), {}};
    if (auto sizes = viewport.find("sizes"); sizes != viewport.end()) {
        if (!sizes->is_array())
            return fail(shape);
        for (const auto& size : *sizes) {
            if (!size.is_array() || size.size() != 2 || !size[0].is_string() ||
                !size[1].is_number())
                return fail(shape);
            out.sizes.emplace_back(size[0].get<std::string>(), size[1].get<double>());
        }
    }
    return out;
}

Result<SelectionReport> parse_selection(const nlohmann::json& selection) {
    const char* const shape = "selection is not {doc, id, from, to, text}";
    if (!selection.is_object())
        return fail(shape);
    auto doc = selection.find("doc");
    auto id = selection.find("id");
    auto from = selection.find("from");
    auto to = selection.find("to");
    auto text = selection.find("text");
    const auto end = selection.end();
    if (doc == end || !doc->is_string() || id == end || !id->is_number_unsigned() || from == end ||
        !from->is_number_unsigned() || to == end || !to->is_number_unsigned() || text == end ||
        !text->is_string() || from->get<std::size_t>() > to->get<std::size_t>())
        return fail(shape);
    return SelectionReport{doc->get<std::string>(), id->get<std::uint64_t>(),
                           from->get<std::size_t>(), to->get<std::size_t>(),
                           text->get<std::string>()};
}

// Checks only the shape of the report. Whether the offsets fit the text cannot be known here;
// apply_utf16_splices tests that, along with the final length.
Result<EditorChange> parse_editor_change(const nlohmann::json& editor) {
    const char* const shape = "editor is not {doc, splices: [[at, remove, insert]...], length}";
    if (!editor.is_object())
        return fail(shape);
    auto doc = editor.find("doc");
    auto splices = editor.find("splices");
    auto length = editor.find("length");
    // The JSON parser stores a whole number without a minus sign as unsigned, so 3 passes this
    // test while -3 and 3.0 fail. That makes the conversion to size_t below free of sign
    // surprises.
    if (doc == editor.end() || !doc->is_string() || splices == editor.end() ||
        !splices->is_array() || length == editor.end() || !length->is_number_unsigned())
        return fail(shape);
    EditorChange change{doc->get<std::string>(), {}, length->get<std::size_t>()};
    change.splices.reserve(splices->size());
    for (const auto& s : *splices) {
        if (!s.is_array() || s.size() != 3 || !s[0].is_number_unsigned() ||
            !s[1].is_number_unsigned() || !s[2].is_string())
            return fail(shape);
        change.splices.push_back(
            Splice{s[0].get<std::size_t>(), s[1].get<std::size_t>(), s[2].get<std::string>()});
    }
    return change;
}

} // namespace

// Types not in the list count as bubbling, including names no browser knows. The comparison is
// exact, so case matters.
bool event_type_bubbles(std::string_view type) {
    static constexpr std::string_view QUIET[] = {
        "focus",        "blur",         "mouseenter", "mouseleave", "pointerenter",
        "pointerleave", "load",         "unload",     "error",      "abort",
        "scroll",       "scrollend",    "toggle",     "invalid",    "loadstart",
        "loadend",      "animationend", "resize",     "viewport"};
    return std::ranges::find(QUIET, type) == std::end(QUIET);
}

bool key_matches(std::string_view entry, const PageEvent& event) {
    if (!event.key)
        return false;
    // The key is what follows the last "+" that has something after it: "Ctrl++" is Ctrl and "+".
    const std::size_t cut = entry.size() > 1 ? entry.rfind('+', entry.size() - 2) : entry.npos;
    // For "Ctrl++", six characters long, the search starts at index 4 and finds the "+" there,
    // which leaves "+" as the name. A lone "+" skips the search, since size() - 2 would wrap
    // around.
    const std::string_view name = cut == entry.npos ? entry : entry.substr(cut + 1);
    const std::string& key = *event.key;
    // Case is folded only when both names are a single byte, so "r" matches "R" but "escape" does
    // not match "Escape". A letter outside ASCII takes several bytes in UTF-8 and must match
    // exactly.
    const bool same_key = name.size() == 1 && key.size() == 1
                              ? g_ascii_tolower(name[0]) == g_ascii_tolower(key[0])
                              : name == key;
    if (!same_key)
        return false;
    if (cut == entry.npos)
        return true;
    bool ctrl = false, shift = false, alt = false, meta = false;
    // The part kept ends with its "+", so each find in the loop succeeds and the loop ends on an
    // empty rest. "Ctrl+Shift+z" leaves "Ctrl+Shift+", which yields Ctrl and then Shift. An
    // unknown or empty modifier makes the entry match nothing.
    std::string_view rest = entry.substr(0, cut + 1);
    while (!rest.empty()) {
        const std::size_t plus = rest.find('+');
        const std::string_view modifier = rest.substr(0, plus);
        rest.remove_prefix(plus + 1);
        if (modifier == "Ctrl")
            ctrl = true;
        else if (modifier == "Shift")
            shift = true;
        else if (modifier == "Alt")
            alt = true;
        else if (modifier == "Meta")
            meta = true;
        else
            return false;
    }
    return ctrl == event.ctrl && alt == event.alt && meta == event.meta && (!shift || event.shift);
}

Result<PageEvent> parse_page_event(std::string_view message) {
    auto doc = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return fail("not JSON");
    if (!doc.is_object())
        return fail("not a JSON object");
    PageEvent event;
    auto node = doc.find("node");
    if (node == doc.end() || !node->is_number_unsigned() ||
        node->get<std::uint64_t>() > std::numeric_limits<NodeId>::max())
        return fail("no node id");
    event.node = node->get<NodeId>();
    auto type = doc.find("type");
    if (type == doc.end() || !type->is_string() || type->get_ref<const std::string&>().empty())
        return fail("no event type");
    event.type = type->get<std::string>();
    using J = nlohmann::json;
    event.value = TRY(optional_field<std::string>(doc, "value", &J::is_string));
    event.version = TRY(optional_field<std::uint64_t>(doc, "version", &J::is_number_unsigned));
    event.length = TRY(optional_field<std::size_t>(doc, "length", &J::is_number_unsigned));
    event.key = TRY(optional_field<std::string>(doc, "key", &J::is_string));
    event.checked = TRY(optional_field<bool>(doc, "checked", &J::is_boolean));
    event.href = TRY(optional_field<std::string>(doc, "href", &J::is_string));
    event.size = TRY(optional_field<std::uint64_t>(doc, "size", &J::is_number_unsigned));
    for (auto [name, flag] : {std::pair{"ctrl", &event.ctrl}, std::pair{"shift", &event.shift},
                              std::pair{"alt", &event.alt}, std::pair{"meta", &event.meta}})
        *flag = TRY(optional_field<bool>(doc, name, &J::is_boolean)).value_or(false);
    event.bubbles = TRY(optional_field<bool>(doc, "bubbles", &J::is_boolean)).value_or(true);
    if (auto splice = doc.find("splice"); splice != doc.end() && !splice->is_null()) {
        if (!splice->is_array() || splice->size() != 3 || !(*splice)[0].is_number_unsigned() ||
            !(*splice)[1].is_number_unsigned() || !(*splice)[2].is_string())
            return fail("splice is not [at, remove, insert]");
        event.splice = Splice{(*splice)[0].get<std::size_t>(), (*splice)[1].get<std::size_t>(),
                              (*splice)[2].get<std::string>()};
        if (event.value)
            return fail("both a value and a splice");
        if (!event.length)
            return fail("a splice without the new length");
    }
    if (auto editor = doc.find("editor"); editor != doc.end() && !editor->is_null()) {
        event.editor = TRY(parse_editor_change(*editor));
        if (event.value || event.splice)
            return fail("an editor change beside a value or a splice");
    }
    if (auto viewport = doc.find("viewport"); viewport != doc.end() && !viewport->is_null())
        event.viewport = TRY(parse_viewport(*viewport));
    if (auto selection = doc.find("selection"); selection != doc.end() && !selection->is_null())
        event.selection = TRY(parse_selection(*selection));
    return event;
}

std::string page_event_to_json(const PageEvent& event) {
    nlohmann::json out{{"node", event.node}, {"type", event.type}};
    if (event.value)
        out["value"] = *event.value;
    if (event.version)
        out["version"] = *event.version;
    if (event.splice)
        out["splice"] = {event.splice->at, event.splice->remove, event.splice->insert};
    if (event.length)
        out["length"] = *event.length;
    if (event.editor) {
        nlohmann::json splices = nlohmann::json::array();
        for (const auto& s : event.editor->splices)
            splices.push_back({s.at, s.remove, s.insert});
        out["editor"] = {{"doc", event.editor->doc},
                         {"splices", std::move(splices)},
                         {"length", event.editor->length}};
    }
    if (event.key)
        out["key"] = *event.key;
    for (auto [name, flag] : {std::pair{"ctrl", event.ctrl}, std::pair{"shift", event.shift},
                              std::pair{"alt", event.alt}, std::pair{"meta", event.meta}})
        if (flag)
            out[name] = true;
    if (event.checked)
        out["checked"] = *event.checked;
    if (event.href)
        out["href"] = *event.href;
    if (event.size)
        out["size"] = *event.size;
    if (event.viewport) {
        nlohmann::json sizes = nlohmann::json::array();
        for (const auto& [key, height] : event.viewport->sizes)
            sizes.push_back({key, height});
        out["viewport"] = {
            {"top", event.viewport->top}, {"height", event.viewport->height}, {"sizes", sizes}};
    }
    if (event.selection)
        out["selection"] = {{"doc", event.selection->doc},
                            {"id", event.selection->id},
                            {"from", event.selection->from},
                            {"to", event.selection->to},
                            {"text", event.selection->text}};
    if (!event.bubbles)
        out["bubbles"] = false;
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool opens_in_browser(std::string_view uri) {
    static constexpr std::string_view SCHEMES[] = {"http", "https", "mailto"};
    char* scheme = g_uri_parse_scheme(std::string(uri).c_str());
    const bool ok = scheme && std::ranges::any_of(SCHEMES, [&](std::string_view s) {
                        return g_ascii_strcasecmp(scheme, std::string(s).c_str()) == 0;
                    });
    g_free(scheme);
    return ok;
}

void Host::deliver(std::string_view message) const {
    if (client_) {
        client_->page_message(message);
        return;
    }
    // A string_view need not end in NUL, so the length is passed as the precision. Capping it
    // first also keeps the cast to int in range; the cut counts bytes and may fall inside a
    // character.
    g_debug("ui: page message with nothing mounted: %.*s",
            static_cast<int>(std::min(message.size(), LOGGED_MESSAGE_LIMIT)), message.data());
}

// The result reaches the client as batch_applied, after which the runtime may hand over its next
// batch.
void Host::acknowledge(bool ok) const {
    if (client_)
        client_->batch_applied(ok);
}

void Host::restarted() const {
    if (client_)
        client_->page_restarted();
}

} // namespace quill::ui
