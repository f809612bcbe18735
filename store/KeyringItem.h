#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

// A generic secret of the desktop's Secret Service, found by its "service" and "account"
// attributes. Statuses are those of CipherError.h. No call ever prompts the user: a locked
// collection is reported as unavailable. Every call blocks until the service answers: off the
// main loop only. A cancelled `cancellable` ends a call at once, as unavailable.
struct KeyringLookup {
    std::int32_t status;
    std::optional<std::string> data; // set only on success, when the item holds a secret
};

// Finds the item and reads its secret: success, not found, or unavailable.
KeyringLookup keyringCopyMatching(const std::string& service, const std::string& account,
                                  GCancellable* cancellable = nullptr);

// Adds a new item to the default collection. An item with these attributes is never replaced:
// its existence gives the duplicate-item status.
std::int32_t keyringAdd(const std::string& service, const std::string& account, std::string_view data,
                        GCancellable* cancellable = nullptr);

} // namespace vyr::store
