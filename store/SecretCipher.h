#pragma once

#include <string>
#include <string_view>

namespace vyr::store {

// Seals passwords for the data file and opens them again.
class SecretCipher {
  public:
    virtual ~SecretCipher() = default;

    // The stored form of `plain`; empty text gives empty text. May throw (CipherError).
    virtual std::string encrypt(std::string_view plain) = 0;

    // The plain text of a stored form; empty text whenever it cannot be decrypted. Never throws.
    virtual std::string decrypt(std::string_view stored) = 0;
};

} // namespace vyr::store
