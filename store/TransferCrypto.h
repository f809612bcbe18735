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

} // namespace vyr::store
