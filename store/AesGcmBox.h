#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

using AesKey = std::array<unsigned char, 32>;

// AES-256-GCM in the combined form: 12-byte nonce, ciphertext, 16-byte tag; no associated data.
inline constexpr size_t kAesGcmNonceSize = 12;
inline constexpr size_t kAesGcmTagSize = 16;

// Seals `plain` under a fresh random nonce. Throws CipherError when the library fails.
std::string sealAesGcm(const AesKey& key, std::string_view plain);

// Opens a combined box; nothing when it is too short or fails authentication.
std::optional<std::string> openAesGcm(const AesKey& key, std::string_view box);

} // namespace vyr::store
