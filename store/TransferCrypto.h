#pragma once

// The cryptography of the transfer file, shared by its writer and its reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vyr::store {

constexpr std::size_t kTransferKeyLength = 32;
constexpr std::size_t kTransferNonceLength = 12;
constexpr std::size_t kTransferTagLength = 16;

using TransferKey = std::array<std::uint8_t, kTransferKeyLength>;

// PBKDF2-HMAC-SHA256 of the pass phrase in NFKC, cut at its first zero byte, giving 32 bytes.
// Throws TransferFailure "Dérivation de clé impossible." when the derivation fails.
TransferKey deriveKey(std::string_view passphrase, std::span<const std::uint8_t> salt,
                      std::uint32_t iterations);

// `count` bytes from the system's secure random source; throws TransferFailure when it fails.
std::vector<std::uint8_t> randomBytes(std::size_t count);

// The 22 bytes that the sealed payload of a file of this version authenticates without carrying
// them. Only version 1 exists; other versions throw std::invalid_argument.
std::span<const std::uint8_t> transferAssociatedData(int version);

struct SealedPayload {
    std::vector<std::uint8_t> ciphertext; // as long as the plain text
    std::array<std::uint8_t, kTransferTagLength> tag;
};

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. Throws std::runtime_error when the cipher
// fails.
SealedPayload sealPayload(const TransferKey& key, std::span<const std::uint8_t> nonce,
                          std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> plain);

// The plain text, or nullopt when the nonce is not 12 bytes, the tag not 16, or authentication
// fails.
std::optional<std::vector<std::uint8_t>>
openPayload(const TransferKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> tag,
            std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> ciphertext);

} // namespace vyr::store
