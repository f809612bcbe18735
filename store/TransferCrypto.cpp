#include "store/TransferCrypto.h"

#include "platform/text/Text.h"
#include "store/Bytes.h"
#include "store/TransferFailure.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace vyr::store {

namespace {

// The format's name and version: 22 bytes.
constexpr std::string_view kAssociatedDataV1 = "Vyr Corvenshale Data 1";
static_assert(kAssociatedDataV1.size() == 22);

} // namespace

AesKey deriveKey(std::string_view passphrase, std::string_view salt, std::uint32_t iterations) {
    std::string normalized = text::nfkc(passphrase);
    if (const auto zero = normalized.find('\0'); zero != std::string::npos)
        normalized.resize(zero);

    AesKey key{};
    const bool derived =
        iterations >= 1 && iterations <= INT_MAX && salt.size() <= INT_MAX && normalized.size() <= INT_MAX &&
        PKCS5_PBKDF2_HMAC(normalized.data(), intSize(normalized.size()), bytesOf(salt), intSize(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), intSize(key.size()), key.data()) == 1;
    if (!derived)
        throw TransferFailure("Dérivation de clé impossible.");
    return key;
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > INT_MAX || RAND_bytes(bytesOf(bytes), intSize(count)) != 1)
        throw TransferFailure("La source aléatoire du système a échoué.");
    return bytes;
}

std::string_view transferAssociatedData(int version) {
    if (version != 1)
        throw std::invalid_argument("unknown transfer file version " + std::to_string(version));
    return kAssociatedDataV1;
}

} // namespace vyr::store
