#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

using AesKey = std::array<unsigned char, 32>;

inline constexpr size_t kAesGcmNonceSize = 12;
inline constexpr size_t kAesGcmTagSize = 16;

struct SealedPayload {
    std::string ciphertext; // as long as the plain text
    std::string tag;        // 16 bytes
};

// AES-256-GCM with a 12-byte nonce, associated data and a detached 16-byte tag. Throws
// std::runtime_error when the cipher fails.
SealedPayload sealPayload(const AesKey& key, std::string_view nonce, std::string_view associatedData,
                          std::string_view plain);

// The plain text, or nullopt when the nonce is not 12 bytes, the tag not 16, or authentication
// fails.
std::optional<std::string> openPayload(const AesKey& key, std::string_view nonce, std::string_view tag,
                                       std::string_view associatedData, std::string_view ciphertext);

// The combined form of the stored passwords: 12-byte nonce, ciphertext, 16-byte tag, no
// associated data. Seals `plain` under a fresh random nonce; throws CipherError when the
// library fails.
std::string sealAesGcm(const AesKey& key, std::string_view plain);

// Opens a combined box; nothing when it is too short or fails authentication.
std::optional<std::string> openAesGcm(const AesKey& key, std::string_view box);

} // namespace vyr::store
