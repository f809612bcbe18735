#pragma once

#include <cstdint>
#include <stdexcept>

namespace vyr::store {

// Status codes of the secret store, as the user sees them in CipherError's text.
inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusItemNotFound = -25300;
inline constexpr std::int32_t kStatusDuplicateItem = -25299;
inline constexpr std::int32_t kStatusNotAvailable = -25291;
inline constexpr std::int32_t kStatusParameter = -50;

// The secret store could not give the key, so a password cannot be encrypted.
class CipherError : public std::runtime_error {
  public:
    static CipherError keychain(std::int32_t status) { return CipherError(status); }

    std::int32_t status() const { return status_; }

  private:
    explicit CipherError(std::int32_t status);

    std::int32_t status_;
};

} // namespace vyr::store
