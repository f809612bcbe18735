#pragma once

// Direct access to the sandbox's Secret Service, to plant, read and delete the items that the
// cipher uses, independently of the cipher's own code.

#include "platform/glib/GRef.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
        GError* error = nullptr;
        SecretValue* value =
            secret_password_lookup_binary_sync(keyringTestSchema(), nullptr, &error, "service",
                                               service.c_str(), "account", account.c_str(), nullptr);
        if (error)
            g_error_free(error);
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string data(bytes, length);
        secret_value_unref(value);
        return data;
    }

    void plant(const std::string& bytes) const {
        SecretValue* value =
            secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
        GError* error = nullptr;
        gboolean stored = secret_password_store_binary_sync(
            keyringTestSchema(), SECRET_COLLECTION_DEFAULT, "test", value, nullptr, &error, "service",
            service.c_str(), "account", account.c_str(), nullptr);
        secret_value_unref(value);
        ASSERT_TRUE(stored) << (error ? error->message : "");
    }

    // Items of every collection, locked ones included.
    size_t count() const {
        GError* error = nullptr;
        auto secretService = adoptGRef(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
        if (!secretService) {
            ADD_FAILURE() << (error ? error->message : "no Secret Service");
            if (error)
                g_error_free(error);
            return 0;
        }
        auto attributes = adoptGRef(secret_attributes_build(
            keyringTestSchema(), "service", this->service.c_str(), "account", account.c_str(), nullptr));
        GList* items = secret_service_search_sync(secretService.get(), keyringTestSchema(), attributes.get(),
                                                  SECRET_SEARCH_ALL, nullptr, &error);
        if (error)
            g_error_free(error);
        size_t n = 0;
        for (GList* link = items; link; link = link->next, ++n)
            adoptGRef(static_cast<SecretItem*>(link->data)); // drops the list's reference
        g_list_free(items);
        return n;
    }

    void clear() const {
        while (secret_password_clear_sync(keyringTestSchema(), nullptr, nullptr, "service", service.c_str(),
                                          "account", account.c_str(), nullptr)) {
        }
    }

    const std::string service;
    const std::string account;

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
};

} // namespace vyr::testing
