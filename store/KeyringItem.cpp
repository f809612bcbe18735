#include "store/KeyringItem.h"

#include "platform/glib/GRef.h"
#include "store/CipherError.h"

#include <libsecret/secret.h>

#include <vector>

namespace vyr {
template <> struct GRefTraits<SecretValue> {
    static SecretValue* ref(SecretValue* p) { return secret_value_ref(p); }
    static void unref(SecretValue* p) { secret_value_unref(p); }
};
} // namespace vyr

namespace vyr::store {

namespace {

// Matched on the two attributes alone, whatever schema name another writer used.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {"org.vyr.Corvenshale.GenericPassword",
                                         SECRET_SCHEMA_DONT_MATCH_NAME,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &kSchema;
}

GRef<GHashTable> attributesFor(const std::string& service, const std::string& account) {
    return adoptGRef(
        secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

GRef<SecretService> connect(GCancellable* cancellable) {
    GErrorOut error;
    return adoptGRef(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, error.out()));
}

// Every item with these attributes, locked ones included; nothing when the search fails.
std::optional<std::vector<GRef<SecretItem>>> search(SecretService* service, GHashTable* attributes,
                                                    GCancellable* cancellable) {
    GErrorOut error;
    GList* found = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL, cancellable,
                                              error.out());
    if (error)
        return std::nullopt;
    std::vector<GRef<SecretItem>> items;
    for (GList* link = found; link; link = link->next)
        items.push_back(adoptGRef(static_cast<SecretItem*>(link->data)));
    g_list_free(found);
    return items;
}

// Asks the service to unlock `object` (an item or a collection), which shows the desktop's
// prompt, and waits for the user's answer; false when nothing was unlocked (a dismissed prompt).
bool unlock(SecretService* service, gpointer object, const KeyringWait& wait) {
    if (wait.promptStarts && !wait.promptStarts())
        return false;
    GList* objects = g_list_append(nullptr, object);
    GErrorOut error;
    const gint unlocked =
        secret_service_unlock_sync(service, objects, wait.cancellable, nullptr, error.out());
    g_list_free(objects);
    if (wait.promptEnded)
        wait.promptEnded();
    return unlocked > 0;
}

} // namespace

KeyringLookup keyringCopyMatching(const std::string& service, const std::string& account,
                                  const KeyringWait& wait) {
    GCancellable* cancellable = wait.cancellable;
    auto secretService = connect(cancellable);
    if (!secretService)
        return {kStatusNotAvailable, std::nullopt};
    auto attributes = attributesFor(service, account);
    auto items = search(secretService.get(), attributes.get(), cancellable);
    if (!items)
        return {kStatusNotAvailable, std::nullopt};
    if (items->empty())
        return {kStatusItemNotFound, std::nullopt};
    SecretItem* item = items->front().get();
    // The key is meant to be readable once the user has unlocked the session: a locked item is
    // unlocked the way the desktop does it, by asking the user; a dismissed prompt leaves it locked.
    if (secret_item_get_locked(item) && !unlock(secretService.get(), item, wait))
        return {kStatusNotAvailable, std::nullopt};
    GErrorOut error;
    if (!secret_item_load_secret_sync(item, cancellable, error.out()))
        return {kStatusNotAvailable, std::nullopt};
    GRef<SecretValue> value = adoptGRef(secret_item_get_secret(item));
    if (!value)
        return {kStatusSuccess, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {kStatusSuccess, std::string(bytes, length)};
}

std::int32_t keyringAdd(const std::string& service, const std::string& account, std::string_view data,
                        const KeyringWait& wait) {
    GCancellable* cancellable = wait.cancellable;
    auto secretService = connect(cancellable);
    if (!secretService)
        return kStatusNotAvailable;
    auto attributes = attributesFor(service, account);
    auto items = search(secretService.get(), attributes.get(), cancellable);
    if (!items)
        return kStatusNotAvailable;
    if (!items->empty())
        return kStatusDuplicateItem;

    GErrorOut error;
    auto collection = adoptGRef(secret_collection_for_alias_sync(
        secretService.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, error.out()));
    if (!collection)
        return kStatusNotAvailable;
    if (secret_collection_get_locked(collection.get()) &&
        !unlock(secretService.get(), collection.get(), wait))
        return kStatusNotAvailable;
    auto value = adoptGRef(
        secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
    auto item =
        adoptGRef(secret_item_create_sync(collection.get(), schema(), attributes.get(), "", value.get(),
                                          SECRET_ITEM_CREATE_NONE, cancellable, error.out()));
    return item ? kStatusSuccess : kStatusNotAvailable;
}

} // namespace vyr::store
