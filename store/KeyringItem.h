#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

// A generic secret of the desktop's Secret Service, found by its "service" and "account"
// attributes. Statuses are those of CipherError.h. A locked item or collection is unlocked
// through the service, which shows the desktop's unlock prompt; one the user dismisses leaves
// the keyring unavailable. Every call blocks until the service answers, and then until the user
// answers the prompt: off the main loop only.

// How a call waits. A cancelled `cancellable` ends it at once, as unavailable (and withdraws a
// prompt that is showing). `promptStarts` runs before the wait for the user's answer and may
// refuse it (the call then gives up, as unavailable); `promptEnded` runs after it. Between the
// two, the caller's time limit for the service's own answers does not apply.
struct KeyringWait {
    GCancellable* cancellable = nullptr;
    std::function<bool()> promptStarts;
    std::function<void()> promptEnded;
};

struct KeyringLookup {
    std::int32_t status;
    std::optional<std::string> data; // set only on success, when the item holds a secret
};

// Finds the item and reads its secret: success, not found, or unavailable.
KeyringLookup keyringCopyMatching(const std::string& service, const std::string& account,
                                  const KeyringWait& wait = {});

// Adds a new item to the default collection. An item with these attributes is never replaced:
// its existence gives the duplicate-item status.
std::int32_t keyringAdd(const std::string& service, const std::string& account, std::string_view data,
                        const KeyringWait& wait = {});

} // namespace vyr::store
