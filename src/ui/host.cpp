#include "ui/host.hpp"

#include <glib.h>

namespace quill::ui {

namespace {

// How much of an unreadable message goes into the debug log.
constexpr std::size_t LOGGED_MESSAGE_LIMIT = 200;

} // namespace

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
    if (auto value = doc.find("value"); value != doc.end() && !value->is_null()) {
        if (!value->is_string())
            return fail("value is not a string");
        event.value = value->get<std::string>();
    }
    return event;
}

std::string page_event_to_json(const PageEvent& event) {
    nlohmann::json out{{"node", event.node}, {"type", event.type}};
    if (event.value)
        out["value"] = *event.value;
    return out.dump();
}

void Host::deliver(std::string_view message) const {
    if (message_handler_) {
        message_handler_(message);
        return;
    }
    g_debug("ui: page message with nothing mounted: %.*s",
            static_cast<int>(std::min(message.size(), LOGGED_MESSAGE_LIMIT)), message.data());
}

} // namespace quill::ui
