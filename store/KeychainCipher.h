#pragma once

#include "store/AesGcmBox.h"
#include "store/SecretCipher.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vyr::store {

// How long the keyring's answers to one fetch of the key may take before it counts as
// unavailable. A running Secret Service gives the key in milliseconds; a few seconds leave room
// for one that D-Bus must start first, and end the wait for one that is stalled or missing long
// before D-Bus would (25 s per call, and as long again to launch a missing session bus). The wait
// for the user to answer the desktop's unlock prompt has no limit; the limit starts again after it.
inline constexpr std::chrono::seconds kKeyringTimeLimit{5};

struct KeyFetch; // a fetch under way (KeychainCipher.cpp)

// Seals passwords with AES-256-GCM under one 32-byte key kept in the desktop's Secret Service
// (item found by `service` and `account`). The key is read or created once, then cached.
class KeychainCipher : public SecretCipher {
  public:
    KeychainCipher(std::string service, std::string account);
    ~KeychainCipher() override;
    KeychainCipher(const KeychainCipher&) = delete;
    KeychainCipher& operator=(const KeychainCipher&) = delete;

    // The data-encryption key: the cached one; else, within withKey(), what its fetch gave; else
    // asked of the keyring, which blocks, and until the user answers its unlock prompt when it is
    // locked (so on the main loop, call it within withKey() only). Throws CipherError with the
    // secret store's status.
    AesKey key();

    // "mac1:" and Base64 of nonce | ciphertext | tag; empty text for empty text.
    std::string encrypt(std::string_view plain) override;
    std::string decrypt(std::string_view stored) override;

    // When `work` comes to need a key that is not cached, fetches it on a worker thread, given up
    // as unavailable when the keyring takes longer than kKeyringTimeLimit to answer, and runs `work`
    // again with that outcome. A locked keyring is unlocked through the desktop's prompt; other
    // operations that need the key meanwhile wait for the same fetch. A failure is kept for the
    // operations of that fetch only: the next operation asks again.
    tasks::Task<void> withKey(std::function<void()> work) override;

  private:
    std::string service;
    std::string account;
    std::optional<AesKey> cached;
    bool keyringDeferred = false;            // within withKey()'s first run of its work
    std::optional<std::int32_t> failedFetch; // within its second run, after a failed fetch
    std::shared_ptr<KeyFetch> fetching;      // the fetch under way, which later operations join
};

} // namespace vyr::store
