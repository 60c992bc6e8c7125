#include "screens/theme.hpp"

#include "screens/app.hpp"

#include <string>

namespace quill::screens {

using state::Palette;

namespace {

// One channel, so that the last statement is the one a re-created page gets.
constexpr std::string_view THEME_CHANNEL = "theme";

std::string_view body_class_statement(Palette palette) {
    switch (palette) {
    case Palette::Light:
        return "document.body.className = 'light';";
    case Palette::Dark:
        return "document.body.className = 'dark';";
    case Palette::Desktop:
        break;
    }
    return "document.body.className = '';";
}

} // namespace

ui::Task<void> follow_colour_scheme(ui::Host& host, ui::Signal<bool> light_mode) {
    auto answer = co_await host.evaluate_json(std::string(COLOR_SCHEME_QUERY));
    if (answer && answer->is_boolean())
        light_mode.set(answer->get<bool>());
}

void show_stored_palette(ui::Runtime& runtime, ui::TaskOwner work, ui::Signal<bool> light_mode,
                         Palette palette) {
    if (palette == Palette::Desktop) {
        // The stylesheet already follows the desktop on its own; this only keeps the theme
        // button's icon and direction right.
        ui::Host* host = &runtime.host();
        work.spawn([host, light_mode]() { return follow_colour_scheme(*host, light_mode); });
        return;
    }
    light_mode.set(palette == Palette::Light);
    runtime.run_script(std::string(body_class_statement(palette)), nlohmann::json::object(),
                       std::string(THEME_CHANNEL));
}

void choose_palette(ui::Runtime& runtime, ui::TaskOwner work, ui::Signal<state::AppConfig> config,
                    ui::Signal<bool> light_mode, Palette palette) {
    state::AppConfig next = config.peek();
    next.palette = palette;
    // Not reported: the palette holds for this run all the same.
    (void)next.save();
    config.set(std::move(next));
    if (palette == Palette::Desktop)
        runtime.run_script(std::string(body_class_statement(palette)), nlohmann::json::object(),
                           std::string(THEME_CHANNEL));
    show_stored_palette(runtime, work, light_mode, palette);
}

} // namespace quill::screens
