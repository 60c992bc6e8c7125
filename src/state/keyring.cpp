#include "state/keyring.hpp"

#include "base/text.hpp"

#include <libsecret/secret.h>
#include <memory>

namespace quill::state {

namespace {

constexpr const char* PURPOSE_ATTRIBUTE = "purpose";
constexpr const char* ITEM_LABEL = "Inkharbor API key";

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        .name = QUILL_APP_ID,
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{PURPOSE_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

struct HashUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

unexpected<Error> fail_with(GError* error, std::string_view step) {
    std::string message = "The keyring could not " + std::string(step);
    if (error != nullptr) {
        message += ": " + std::string(error->message);
        g_error_free(error);
    }
    return fail(std::move(message));
}

std::unique_ptr<GHashTable, HashUnref> key_attributes() {
    return std::unique_ptr<GHashTable, HashUnref>(secret_attributes_build(
        key_schema(), PURPOSE_ATTRIBUTE, std::string(KEYRING_PURPOSE).c_str(), nullptr));
}

// The default collection, when a Secret Service runs and it can be used without a prompt.
Result<Owned<SecretCollection>> usable_collection() {
    GError* error = nullptr;
    Owned<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    if (!service)
        return fail_with(error, "be reached");
    Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (!collection)
        return fail_with(error, "be reached (it has no default collection)");
    if (secret_collection_get_locked(collection.get()))
        return fail("The keyring is locked");
    return collection;
}

Result<GList*> key_items(SecretCollection* collection, SecretSearchFlags flags) {
    GError* error = nullptr;
    GList* items = secret_collection_search_sync(collection, key_schema(), key_attributes().get(),
                                                 flags, nullptr, &error);
    if (error != nullptr)
        return fail_with(error, "be searched");
    return items;
}

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

} // namespace

Result<std::optional<std::string>> read_keyring_key() {
    auto collection = TRY(usable_collection());
    ItemList found{TRY(key_items(collection.get(), SECRET_SEARCH_LOAD_SECRETS))};
    for (GList* at = found.items; at != nullptr; at = at->next) {
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(at->data));
        if (value == nullptr)
            continue;
        const char* text = secret_value_get_text(value);
        std::optional<std::string> key;
        if (text != nullptr && valid_utf8(text))
            key = text;
        secret_value_unref(value);
        if (key)
            return key;
    }
    return std::optional<std::string>();
}

Result<void> write_keyring_key(std::string_view key) {
    auto collection = TRY(usable_collection());
    SecretValue* value = secret_value_new(std::string(key).c_str(), -1, "text/plain");
    GError* error = nullptr;
    SecretItem* item =
        secret_item_create_sync(collection.get(), key_schema(), key_attributes().get(), ITEM_LABEL,
                                value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    if (item == nullptr)
        return fail_with(error, "keep the key");
    g_object_unref(item);
    return {};
}

Result<void> delete_keyring_key() {
    auto collection = TRY(usable_collection());
    ItemList found{TRY(key_items(collection.get(), SECRET_SEARCH_ALL))};
    for (GList* at = found.items; at != nullptr; at = at->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &error))
            return fail_with(error, "delete the key");
    }
    return {};
}

SettledKey settle_key(AppConfig loaded) {
    if (loaded.api_key && !loaded.api_key->empty()) {
        if (!write_keyring_key(*loaded.api_key))
            return {std::move(loaded), false};
        loaded.key_place = KeyPlace::Keyring;
        return {std::move(loaded), true};
    }
    auto kept = read_keyring_key();
    if (!kept)
        return {std::move(loaded), false};
    loaded.key_place = KeyPlace::Keyring;
    if (*kept)
        loaded.api_key = std::move(**kept);
    return {std::move(loaded), false};
}

AppConfig place_key(AppConfig next) {
    const bool has_key = next.api_key && !next.api_key->empty();
    auto placed = has_key ? write_keyring_key(*next.api_key) : delete_keyring_key();
    next.key_place = placed ? KeyPlace::Keyring : KeyPlace::File;
    return next;
}

} // namespace quill::state
