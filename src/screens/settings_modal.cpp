#include "screens/settings_modal.hpp"

#include "base/text.hpp"
#include "screens/key_storage.hpp"
#include "screens/screen_parts.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace quill::screens {

using state::AppConfig;
using state::LlmProvider;
using state::ProviderInfo;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

constexpr const char* SAVED = "Saved \u2713";
constexpr const char* DIALOG_SELECTOR = ".modal";
constexpr const char* SETTINGS_BUTTON_SELECTOR = ".topbar > .btn-icon";

// The outcome line under the key field.
struct SaveOutcome {
    // Empty means that nothing has been saved since the dialog opened, and no line is drawn.
    std::string message;
    bool failed = false;
    bool operator==(const SaveOutcome&) const = default;
};

SaveOutcome outcome_of(const Result<void>& stored) {
    return stored ? SaveOutcome{SAVED}
                  : SaveOutcome{settings_not_stored_text(stored.error().message), true};
}

} // namespace

std::string settings_not_stored_text(std::string_view reason) {
    return "Not stored: " + std::string(reason) + ". The settings apply until Inkharbor is closed.";
}

ui::Node SettingsModal(ui::Scope& s, Signal<AppConfig> config, Signal<bool> show_settings,
                       ui::TaskOwner work) {
    // Taken once, when the dialog opens; later changes of `config` do not reset them.
    auto selected_provider = s.use_signal([&] { return config.peek().provider; });
    auto key_input = s.use_signal([&] { return config.peek().api_key.value_or(""); });
    auto show_key = s.use_signal(false);
    auto saved_message = s.use_signal(SaveOutcome{});

    ui::Runtime* runtime = &s.runtime();
    s.use_once([&s, runtime] {
        // One main-loop turn later: by then the batch that creates the box has gone to the page,
        // which runs it before this statement.
        s.spawn([runtime]() -> ui::Task<void> {
            co_await ui::sleep_for(std::chrono::milliseconds(0));
            focus_element(*runtime, DIALOG_SELECTOR);
        });
    });

    auto close = [show_settings, runtime] {
        show_settings.set(false);
        focus_element(*runtime, SETTINGS_BUTTON_SELECTOR);
    };
    auto save = [=] {
        AppConfig next = config.peek();
        next.provider = selected_provider.peek();
        const std::string_view key = trim_unicode_space(key_input.peek());
        next.api_key = key.empty() ? std::nullopt : std::optional<std::string>(key);
        if (next.key_place == state::KeyPlace::File) {
            auto stored = next.save();
            // Either way the choice holds for this run.
            config.set(std::move(next));
            saved_message.set(outcome_of(stored));
            return;
        }
        config.set(next);
        saved_message.set(SaveOutcome{});
        // The main layout's task: closing the dialog does not stop the key from being stored.
        work.spawn([=]() -> ui::Task<void> {
            auto stored = co_await store_with_keyring(config, next);
            saved_message.set(outcome_of(stored));
        });
    };

    const LlmProvider provider = selected_provider.get();
    const ProviderInfo& chosen = state::provider_info(provider);
    const bool shown = show_key.get();
    const SaveOutcome& outcome = saved_message.get();

    std::vector<ui::Node> provider_buttons;
    for (const ProviderInfo& p : state::PROVIDERS)
        provider_buttons.push_back(
            el("button",
               {cls(p.provider == provider ? "provider-btn active" : "provider-btn"),
                ui::attr("aria-pressed", p.provider == provider ? "true" : "false"),
                ui::on_click(
                    [selected_provider, which = p.provider] { selected_provider.set(which); })},
               el("div", {cls("provider-btn-name")}, p.name),
               el("div", {cls("provider-btn-model")}, p.model)));

    return ui::fragment(
        el("div", {cls("modal-backdrop"), ui::on_click(close)}),
        el("div",
           {cls("modal"), ui::attr("role", "dialog"), ui::attr("aria-modal", "true"),
            ui::attr("aria-label", "Settings"),
            // Focusable, so that it can take the focus on opening and hear Escape from anywhere
            // inside it.
            ui::attr("tabindex", "-1"),
            ui::on("keydown", [close](ui::Event&) { close(); },
                   {.prevent_default = true, .keys = {"Escape"}})},
           el("div", {cls("modal-header")}, el("h2", "Settings"),
              el("button", {cls("btn-icon"), ui::attr("aria-label", "Close"), ui::on_click(close)},
                 "\u2715")),
           el("div", {cls("modal-body")},
              el("div", {cls("settings-field")},
                 el("label", {ui::attr("id", "provider-label")}, "LLM Provider"),
                 el("div",
                    {cls("provider-selector"), ui::attr("role", "group"),
                     ui::attr("aria-labelledby", "provider-label")},
                    std::move(provider_buttons))),
              el("div", {cls("settings-field")},
                 el("label", {ui::attr("for", "api-key")}, chosen.key_label),
                 el("div", {cls("key-input-row")},
                    el("input",
                       {ui::attr("id", "api-key"), ui::attr("type", shown ? "text" : "password"),
                        ui::attr("placeholder", std::string(chosen.key_placeholder)),
                        ui::attr("autocomplete", "off"), ui::attr("spellcheck", "false"),
                        ui::value(key_input.get()),
                        ui::on_input([key_input](const std::string& v) { key_input.set(v); })}),
                    el("button",
                       {cls("btn-icon btn-toggle-key"), ui::attr("title", shown ? "Hide" : "Show"),
                        ui::attr("aria-label", shown ? "Hide the key" : "Show the key"),
                        ui::on_click([show_key] { show_key.set(!show_key.peek()); })},
                       shown ? "\U0001F648" : "\U0001F441")),
                 el("p", {cls("settings-hint")}, "Leave empty to use the ",
                    el("code", chosen.key_variable), " environment variable."),
                 el("p", {cls("settings-key-place")},
                    std::string(key_place_text(config.get().key_place)))),
              outcome.message.empty()
                  ? ui::none()
                  : el("p", {cls(outcome.failed ? "settings-error" : "settings-saved")},
                       outcome.message)),
           el("div", {cls("modal-footer")},
              el("button", {cls("btn-primary"), ui::on_click(save)}, "Save"))));
}

} // namespace quill::screens
