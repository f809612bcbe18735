#pragma once

#include "store/AesGcmBox.h"
#include "store/SecretCipher.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vyr::store {

// How long one fetch of the key may take before the keyring counts as unavailable. A running
// Secret Service gives the key in milliseconds; a few seconds leave room for one that D-Bus must
// start first, and end the wait for one that is stalled or missing long before D-Bus would (25 s
// per call, and as long again to launch a missing session bus).
inline constexpr std::chrono::seconds kKeyringTimeLimit{5};

// Seals passwords with AES-256-GCM under one 32-byte key kept in the desktop's Secret Service
// (item found by `service` and `account`). The key is read or created once, then cached.
class KeychainCipher : public SecretCipher {
  public:
    KeychainCipher(std::string service, std::string account);
    ~KeychainCipher() override;
    KeychainCipher(const KeychainCipher&) = delete;
    KeychainCipher& operator=(const KeychainCipher&) = delete;

    // The data-encryption key: the cached one; else, within withKey(), what its fetch gave; else
    // asked of the keyring, which blocks (so on the main loop, call it within withKey() only).
    // Throws CipherError with the secret store's status.
    AesKey key();

    // "mac1:" and Base64 of nonce | ciphertext | tag; empty text for empty text.
    std::string encrypt(std::string_view plain) override;
    std::string decrypt(std::string_view stored) override;

    // When `work` comes to need a key that is not cached, fetches it on a worker thread, given up
    // as unavailable after kKeyringTimeLimit, and runs `work` again with that outcome. A failure is
    // kept for that run only: the next operation asks again.
    tasks::Task<void> withKey(std::function<void()> work) override;

  private:
    std::string service;
    std::string account;
    std::optional<AesKey> cached;
    bool keyringDeferred = false;            // within withKey()'s first run of its work
    std::optional<std::int32_t> failedFetch; // within its second run, after a failed fetch
};

} // namespace vyr::store
