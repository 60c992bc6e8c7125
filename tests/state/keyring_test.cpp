// Run by tests/state/on_session_bus.sh: the KeyringRunning cases on a bus with an unlocked
// gnome-keyring, the KeyringAbsent ones on a bus without a Secret Service and on one that can
// start gnome-keyring but has no default collection (a prompt would hang the test).
#include "state/keyring.hpp"
#include "state/settings.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quill::state;
using quill::test::slurp;
using quill::test::TempDir;

namespace {

AppConfig with_key(std::optional<std::string> key) {
    return AppConfig{"/home/u/blog", LlmProvider::Claude, std::move(key)};
}

nlohmann::json stored_file(const std::filesystem::path& file) {
    return nlohmann::json::parse(slurp(file));
}

// The keyring's key; a read that fails fails the test.
std::optional<std::string> kept_key() {
    auto read = read_keyring_key();
    EXPECT_TRUE(read) << (read ? "" : read.error().message);
    return read ? *read : std::optional<std::string>("(no answer)");
}

} // namespace

TEST(KeyringRunning, KeepsOneKeyReplacedAndDeleted) {
    ASSERT_TRUE(delete_keyring_key());
    EXPECT_EQ(kept_key(), std::optional<std::string>());
    ASSERT_TRUE(write_keyring_key("sk-one"));
    EXPECT_EQ(kept_key(), std::optional<std::string>("sk-one"));
    ASSERT_TRUE(write_keyring_key("sk-two \u00e9"));
    EXPECT_EQ(kept_key(), std::optional<std::string>("sk-two \u00e9"));
    ASSERT_TRUE(delete_keyring_key());
    EXPECT_EQ(kept_key(), std::optional<std::string>());
    EXPECT_TRUE(delete_keyring_key());
}

TEST(KeyringRunning, MovesTheFilesKeyThereOnceAndFindsItAfterARestart) {
    ASSERT_TRUE(delete_keyring_key());
    TempDir dir;
    const auto file = dir / "config.json";
    ASSERT_TRUE(save_app_config_to(with_key("sk-file"), file));

    SettledKey first = settle_key(load_app_config_from(file));
    EXPECT_TRUE(first.moved_from_file);
    EXPECT_EQ(first.config.key_place, KeyPlace::Keyring);
    EXPECT_EQ(first.config.api_key, "sk-file");
    EXPECT_EQ(kept_key(), std::optional<std::string>("sk-file"));
    ASSERT_TRUE(save_app_config_to(first.config, file));
    const auto written = stored_file(file);
    EXPECT_TRUE(written.at("api_key").is_null());
    EXPECT_EQ(written.at("provider"), "Claude");
    EXPECT_EQ(written.at("project_path"), "/home/u/blog");
    EXPECT_EQ(slurp(file).find("sk-file"), std::string::npos);

    // The next start: the file has no key, the keyring gives it.
    SettledKey again = settle_key(load_app_config_from(file));
    EXPECT_FALSE(again.moved_from_file);
    EXPECT_EQ(again.config, first.config);
}

TEST(KeyringRunning, SavingPutsTheKeyThereOrTakesItAway) {
    ASSERT_TRUE(write_keyring_key("sk-old"));
    TempDir dir;
    const auto file = dir / "config.json";

    AppConfig placed = place_key(with_key("sk-new"));
    EXPECT_EQ(placed.key_place, KeyPlace::Keyring);
    EXPECT_EQ(kept_key(), std::optional<std::string>("sk-new"));
    ASSERT_TRUE(save_app_config_to(placed, file));
    EXPECT_TRUE(stored_file(file).at("api_key").is_null());

    // An emptied field leaves the provider's environment variable to serve.
    AppConfig emptied = place_key(with_key(std::nullopt));
    EXPECT_EQ(emptied.key_place, KeyPlace::Keyring);
    EXPECT_EQ(kept_key(), std::optional<std::string>());
    SettledKey next_start = settle_key(with_key(std::nullopt));
    EXPECT_EQ(next_start.config.api_key, std::nullopt);
    EXPECT_EQ(next_start.config.key_place, KeyPlace::Keyring);
}

TEST(KeyringAbsent, CallsFailWithAMessage) {
    auto read = read_keyring_key();
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().message.empty());
    EXPECT_FALSE(write_keyring_key("sk-1"));
    EXPECT_FALSE(delete_keyring_key());
}

TEST(KeyringAbsent, TheFileKeepsTheKeyAsBefore) {
    TempDir dir;
    const auto file = dir / "config.json";
    ASSERT_TRUE(save_app_config_to(with_key("sk-file"), file));

    SettledKey settled = settle_key(load_app_config_from(file));
    EXPECT_FALSE(settled.moved_from_file);
    EXPECT_EQ(settled.config, with_key("sk-file"));

    AppConfig placed = place_key(with_key("sk-new"));
    EXPECT_EQ(placed, with_key("sk-new"));
    ASSERT_TRUE(save_app_config_to(placed, file));
    EXPECT_EQ(stored_file(file).at("api_key"), "sk-new");
    EXPECT_EQ(load_app_config_from(file), with_key("sk-new"));
}
