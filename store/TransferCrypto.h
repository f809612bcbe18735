#pragma once

// The cryptography of the transfer file, shared by its writer and its reader. Byte strings are
// held in std::string.

#include "store/AesGcmBox.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::store {

// PBKDF2-HMAC-SHA256 of the pass phrase in NFKC, cut at its first zero byte, giving 32 bytes.
// Throws TransferFailure "Dérivation de clé impossible." when the derivation fails.
AesKey deriveKey(std::string_view passphrase, std::string_view salt, std::uint32_t iterations);

// `count` bytes from the system's secure random source; throws TransferFailure when it fails.
std::string randomBytes(std::size_t count);

// The 22 bytes that the sealed payload of a file of this version authenticates without carrying
// them. Only version 1 exists; other versions throw std::invalid_argument.
std::string_view transferAssociatedData(int version);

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

} // namespace vyr::store
