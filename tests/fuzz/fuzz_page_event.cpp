// The envelope the page posts, on arbitrary text: a message read is valid UTF-8 and survives
// writing and reading again; then it goes through a mounted runtime on the headless host, as the
// page's messages do, to a tree with fields whose text other nodes show.
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "state/file_io.hpp"
#include "ui/testing/headless_host.hpp"
#include "ui/ui.hpp"

#include <cstddef>
#include <cstdint>
#include <glib.h>

using quill::valid_utf8;
using quill::fuzz::check;
using namespace quill::ui;

namespace {

bool valid(const std::optional<std::string>& text) {
    return !text || valid_utf8(*text);
}

// The page's messages are JSON, so a field's text, as handlers see it, stays valid UTF-8.
void check_field_text(const std::string& text) {
    check(valid_utf8(text), "a field's text stays valid UTF-8");
}

Node Page(Scope& s, Signal<std::string> text) {
    auto clicks = s.use_signal(0);
    return el("div", {cls("page"), on_click([=] { clicks.update([](int& n) { ++n; }); })},
              el("input", {value(text.get()), on_input([=](const std::string& v) {
                               check_field_text(v);
                               text.set(v);
                           })}),
              el("textarea", {value(text.get()), on_change([=](const std::string& v) {
                                  check_field_text(v);
                                  text.set("[" + v + "]");
                              }),
                              on("keydown",
                                 [](Event& e) {
                                     if (e.ctrl)
                                         e.stop_propagation();
                                 })}),
              el("a", {attr("href", "#top")}, el("span", {}, text.get())),
              el("p", {}, std::to_string(clicks.get())));
}

void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Stale and mismatched field changes are logged; thousands of them only slow the run.
    g_log_set_default_handler(&quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message = quill::fuzz::text_of(data, size);
    const auto event = parse_page_event(message);
    if (!event)
        return 0;
    check(!event->type.empty(), "an event has a type");
    check(valid_utf8(event->type) && valid(event->value) && valid(event->key) &&
              valid(event->href) && (!event->splice || valid_utf8(event->splice->insert)),
          "texts read are valid UTF-8");
    check(!(event->value && event->splice), "a value or a splice, not both");
    check(!event->splice || event->length, "a splice comes with the new length");
    const auto again = parse_page_event(page_event_to_json(*event));
    check(again && *again == *event, "an event survives writing and reading");

    // The runtime ignores what does not read; mounting one costs more than reading.
    HeadlessHost host;
    Runtime runtime(host);
    Signal<std::string> text{std::string(40, 'x') + "\xC3\xA9\xF0\x9D\x95\x8F"};
    runtime.mount(component(Page, text));
    runtime.handle_message(message);
    return 0;
}
