#include "screens/key_storage.hpp"

#include "async/worker.hpp"
#include "state/keyring.hpp"

namespace quill::screens {

using state::AppConfig;
using state::KeyPlace;

namespace {

bool same_key(const AppConfig& a, const AppConfig& b) {
    return a.api_key == b.api_key && a.key_place == b.key_place;
}

} // namespace

std::string_view key_place_text(KeyPlace place) {
    return place == KeyPlace::Keyring
               ? "The key is kept in the desktop keyring."
               : "The key is kept in the settings file, readable only by you.";
}

ui::Task<void> settle_api_key(ui::Signal<AppConfig> config) {
    const AppConfig loaded = config.peek();
    // Named rather than a temporary of the co_await: GCC 12 destroys such temporaries twice.
    async::OnWorker<state::SettledKey> settling([loaded] { return state::settle_key(loaded); });
    state::SettledKey settled = co_await settling;
    AppConfig next = config.peek();
    if (!same_key(next, loaded) || same_key(settled.config, loaded))
        co_return;
    next.api_key = std::move(settled.config.api_key);
    next.key_place = settled.config.key_place;
    // Unstored, the key stays in the file as well and moves at the next start.
    if (settled.moved_from_file)
        (void)next.save();
    config.set(std::move(next));
}

ui::Task<Result<void>> store_with_keyring(ui::Signal<AppConfig> config, AppConfig next) {
    async::OnWorker<AppConfig> placing([next] { return state::place_key(next); });
    const AppConfig placed = co_await placing;
    AppConfig now = config.peek();
    // A later Save stores its own.
    if (now.api_key != next.api_key || now.provider != next.provider)
        co_return Result<void>{};
    now.key_place = placed.key_place;
    auto stored = now.save();
    config.set(std::move(now));
    co_return stored;
}

} // namespace quill::screens
