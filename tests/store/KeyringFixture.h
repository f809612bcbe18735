#pragma once

// Direct access to the sandbox's Secret Service, to plant, read and delete the items that the
// cipher uses, independently of the cipher's own code.

#include "platform/glib/GRef.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vyr::testing {

inline const SecretSchema* keyringTestSchema() {
    static const SecretSchema kSchema = {"vyr.tests.Item",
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

// Locks the default collection, as the desktop does on a timeout or at the start of a session
// whose login did not unlock it.
inline void lockDefaultCollection() {
    GErrorOut error;
    auto service = adoptGRef(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
    ASSERT_TRUE(service) << error.message();
    auto collection = adoptGRef(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    ASSERT_TRUE(collection) << error.message();
    GList* objects = g_list_append(nullptr, collection.get());
    const gint locked = secret_service_lock_sync(service.get(), objects, nullptr, nullptr, error.out());
    g_list_free(objects);
    ASSERT_EQ(locked, 1) << error.message();
}

// A keyring item with a service name unique to the running test.
class KeyringSlot {
  public:
    explicit KeyringSlot(std::string account = "data-encryption-key")
        : service("Vyr Corvenshale test " +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " " +
                  std::to_string(counter()++)),
          account(std::move(account)) {}
    ~KeyringSlot() { clear(); }

    std::optional<std::string> read() const {
        GErrorOut error;
        SecretValue* value =
            secret_password_lookup_binary_sync(keyringTestSchema(), nullptr, error.out(), "service",
                                               service.c_str(), "account", account.c_str(), nullptr);
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string data(bytes, length);
        secret_value_unref(value);
        return data;
    }

    // Replaces whatever item holds these attributes with one holding `bytes`.
    void plant(const std::string& bytes) const {
        SecretValue* value =
            secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
        GErrorOut error;
        const gboolean stored = secret_password_store_binary_sync(
            keyringTestSchema(), SECRET_COLLECTION_DEFAULT, "test", value, nullptr, error.out(), "service",
            service.c_str(), "account", account.c_str(), nullptr);
        secret_value_unref(value);
        ASSERT_TRUE(stored) << error.message();
    }

    // Items of every collection, locked ones included.
    size_t count() const { return items().size(); }

    // True when every item lies in the default collection.
    bool allInDefaultCollection() const {
        GErrorOut error;
        auto secretService = adoptGRef(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
        auto collection = adoptGRef(secret_collection_for_alias_sync(
            secretService.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
        if (!collection)
            return false;
        const std::string prefix =
            std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()))) + "/";
        for (const auto& item : items()) {
            if (!std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()))).starts_with(prefix))
                return false;
        }
        return true;
    }

    void clear() const {
        while (secret_password_clear_sync(keyringTestSchema(), nullptr, nullptr, "service", service.c_str(),
                                          "account", account.c_str(), nullptr)) {
        }
    }

    const std::string service;
    const std::string account;

  private:
    std::vector<GRef<SecretItem>> items() const {
        GErrorOut error;
        auto secretService = adoptGRef(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
        if (!secretService) {
            ADD_FAILURE() << "no Secret Service: " << error.message();
            return {};
        }
        auto attributes = adoptGRef(secret_attributes_build(keyringTestSchema(), "service", service.c_str(),
                                                            "account", account.c_str(), nullptr));
        GList* found = secret_service_search_sync(secretService.get(), keyringTestSchema(), attributes.get(),
                                                  SECRET_SEARCH_ALL, nullptr, error.out());
        std::vector<GRef<SecretItem>> result;
        for (GList* link = found; link; link = link->next)
            result.push_back(adoptGRef(static_cast<SecretItem*>(link->data)));
        g_list_free(found);
        return result;
    }

    static int& counter() {
        static int n = 0;
        return n;
    }
};

} // namespace vyr::testing
