#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

// A generic secret of the desktop's Secret Service, found by its "service" and "account"
// attributes. Statuses are those of CipherError.h. No call ever prompts the user: a locked
// collection is reported as unavailable.
struct KeyringLookup {
    std::int32_t status;
    std::optional<std::string> data; // set only on success, when the item holds a secret
};

// Finds the item and reads its secret: success, not found, or unavailable.
KeyringLookup keyringCopyMatching(const std::string& service, const std::string& account);

// Adds a new item to the default collection. An item with these attributes is never replaced:
// its existence gives the duplicate-item status.
std::int32_t keyringAdd(const std::string& service, const std::string& account, std::string_view data);

} // namespace vyr::store
