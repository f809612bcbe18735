#pragma once

#include "store/AesGcmBox.h"
#include "store/SecretCipher.h"

#include <optional>
#include <string>

namespace vyr::store {

// Seals passwords with AES-256-GCM under one 32-byte key kept in the desktop's Secret Service
// (item found by `service` and `account`). The key is read or created once, then cached.
class KeychainCipher : public SecretCipher {
  public:
    KeychainCipher(std::string service, std::string account);
    ~KeychainCipher() override;
    KeychainCipher(const KeychainCipher&) = delete;
    KeychainCipher& operator=(const KeychainCipher&) = delete;

    // The data-encryption key; throws CipherError with the secret store's status.
    AesKey key();

    // "mac1:" and Base64 of nonce | ciphertext | tag; empty text for empty text.
    std::string encrypt(std::string_view plain) override;
    std::string decrypt(std::string_view stored) override;

  private:
    std::string service;
    std::string account;
    std::optional<AesKey> cached;
};

} // namespace vyr::store
