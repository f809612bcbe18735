#pragma once

#include "platform/tasks/Task.h"

#include <functional>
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

    // Runs `work`, store work that may encrypt or decrypt, with the key fetched without blocking
    // this thread's loop. When the key is not at hand, `work` stops at its first use of it and
    // runs again from the start once it has been fetched: so it reads the data file afresh and
    // writes nothing that needs a sealed password before sealing it. In that second run the
    // cipher asks the keyring nothing: a failed fetch is what its encryptions fail with, so one
    // operation waits at most once.
    virtual tasks::Task<void> withKey(std::function<void()> work) = 0;
};

} // namespace vyr::store
