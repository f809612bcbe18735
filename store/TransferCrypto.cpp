#include "store/TransferCrypto.h"

#include "platform/text/Text.h"
#include "store/TransferFailure.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

namespace vyr::store {

namespace {

// "Vyr Corvenshale Data 1": the format's name and version, 22 bytes.
constexpr std::array<std::uint8_t, 22> kAssociatedDataV1 = {'V', 'y', 'r', ' ', 'C', 'o', 'r', 'v',
                                                            'e', 'n', 's', 'h', 'a', 'l', 'e', ' ',
                                                            'D', 'a', 't', 'a', ' ', '1'};

// EVP update calls take int lengths; larger inputs go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw std::runtime_error("Chiffrement impossible : contexte AES-GCM indisponible.");
    return context;
}

int intSize(std::size_t size) {
    return static_cast<int>(size);
}

} // namespace

TransferKey deriveKey(std::string_view passphrase, std::span<const std::uint8_t> salt,
                      std::uint32_t iterations) {
    std::string normalized = text::nfkc(passphrase);
    const auto zero = normalized.find('\0');
    if (zero != std::string::npos)
        normalized.resize(zero);

    TransferKey key{};
    const bool derived =
        iterations >= 1 && iterations <= INT_MAX && salt.size() <= INT_MAX && normalized.size() <= INT_MAX &&
        PKCS5_PBKDF2_HMAC(normalized.data(), intSize(normalized.size()), salt.data(), intSize(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), intSize(key.size()), key.data()) == 1;
    if (!derived)
        throw TransferFailure("Dérivation de clé impossible.");
    return key;
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count > INT_MAX || RAND_bytes(bytes.data(), intSize(count)) != 1)
        throw TransferFailure("La source aléatoire du système a échoué.");
    return bytes;
}

std::span<const std::uint8_t> transferAssociatedData(int version) {
    if (version != 1)
        throw std::invalid_argument("unknown transfer file version " + std::to_string(version));
    return kAssociatedDataV1;
}

SealedPayload sealPayload(const TransferKey& key, std::span<const std::uint8_t> nonce,
                          std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> plain) {
    if (nonce.size() != kTransferNonceLength || associatedData.size() > INT_MAX)
        throw std::runtime_error("Chiffrement impossible : paramètres AES-GCM invalides.");
    auto context = newContext();
    SealedPayload sealed{std::vector<std::uint8_t>(plain.size()), {}};
    int written = 0;
    bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_EncryptUpdate(context.get(), nullptr, &written, associatedData.data(),
                                intSize(associatedData.size())) == 1;
    std::size_t done = 0;
    while (ok && done < plain.size()) {
        const std::size_t slice = std::min(kSlice, plain.size() - done);
        ok = EVP_EncryptUpdate(context.get(), sealed.ciphertext.data() + done, &written, plain.data() + done,
                               intSize(slice)) == 1;
        done += static_cast<std::size_t>(written);
    }
    // GCM is a stream mode: the final call writes nothing.
    ok = ok && done == plain.size() &&
         EVP_EncryptFinal_ex(context.get(), sealed.ciphertext.data() + done, &written) == 1 && written == 0 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, intSize(sealed.tag.size()),
                             sealed.tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("Chiffrement impossible : échec d'AES-GCM.");
    return sealed;
}

std::optional<std::vector<std::uint8_t>>
openPayload(const TransferKey& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> tag,
            std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> ciphertext) {
    if (nonce.size() != kTransferNonceLength || tag.size() != kTransferTagLength ||
        associatedData.size() > INT_MAX)
        return std::nullopt;
    auto context = newContext();
    std::vector<std::uint8_t> plain(ciphertext.size());
    std::array<std::uint8_t, kTransferTagLength> expected{};
    std::copy(tag.begin(), tag.end(), expected.begin());
    int written = 0;
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_DecryptUpdate(context.get(), nullptr, &written, associatedData.data(),
                                intSize(associatedData.size())) == 1;
    std::size_t done = 0;
    while (ok && done < ciphertext.size()) {
        const std::size_t slice = std::min(kSlice, ciphertext.size() - done);
        ok = EVP_DecryptUpdate(context.get(), plain.data() + done, &written, ciphertext.data() + done,
                               intSize(slice)) == 1;
        done += static_cast<std::size_t>(written);
    }
    ok = ok && done == ciphertext.size() &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, intSize(expected.size()),
                             expected.data()) == 1 &&
         EVP_DecryptFinal_ex(context.get(), plain.data() + done, &written) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace vyr::store
