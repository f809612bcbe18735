#pragma once

// The fixed values of the transfer file, format version 1, shared by its writer and its reader.

#include <cstddef>
#include <cstdint>

namespace vyr::store {

constexpr const char* kTransferFormatName = "Vyr Corvenshale Data";
constexpr int kTransferVersion = 1;
constexpr const char* kTransferKdfName = "PBKDF2-HMAC-SHA256";
constexpr const char* kTransferCipherName = "AES-256-GCM";
constexpr const char* kTransferSourceApp = "Vyr Corvenshale";

// Every export derives with this work factor; a file read back may say anything within the bounds.
constexpr std::uint32_t kTransferExportIterations = 600000;
constexpr std::uint32_t kTransferMinimumIterations = 100000;
constexpr std::uint32_t kTransferMaximumIterations = 5000000;

constexpr std::size_t kTransferSaltLength = 16; // written; a file read back may carry a longer one
constexpr std::size_t kTransferMinimumPassphraseLength = 8; // in user-perceived characters

} // namespace vyr::store
