#include "store/AesGcmBox.h"
#include "store/Bytes.h"

#include "store/CipherError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace vyr::store {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// EVP update calls take int lengths; larger inputs go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

} // namespace

SealedPayload sealPayload(const AesKey& key, std::string_view nonce, std::string_view associatedData,
                          std::string_view plain) {
    SealedPayload sealed{std::string(plain.size(), '\0'), std::string(kAesGcmTagSize, '\0')};
    Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    bool ok =
        context && nonce.size() == kAesGcmNonceSize && associatedData.size() <= INT_MAX &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(nonce)) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &written, bytesOf(associatedData),
                          intSize(associatedData.size())) == 1;
    std::size_t done = 0;
    while (ok && done < plain.size()) {
        const std::size_t slice = std::min(kSlice, plain.size() - done);
        ok = EVP_EncryptUpdate(context.get(), bytesOf(sealed.ciphertext) + done, &written,
                               bytesOf(plain) + done, intSize(slice)) == 1;
        done += static_cast<std::size_t>(written);
    }
    // GCM is a stream mode: the final call writes nothing.
    ok = ok && done == plain.size() &&
         EVP_EncryptFinal_ex(context.get(), bytesOf(sealed.ciphertext) + done, &written) == 1 &&
         written == 0 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, intSize(kAesGcmTagSize),
                             bytesOf(sealed.tag)) == 1;
    if (!ok)
        throw std::runtime_error("Chiffrement impossible : échec d'AES-GCM.");
    return sealed;
}

std::optional<std::string> openPayload(const AesKey& key, std::string_view nonce, std::string_view tag,
                                       std::string_view associatedData, std::string_view ciphertext) {
    std::string plain(ciphertext.size(), '\0');
    std::string expectedTag(tag);
    Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    bool ok =
        context && nonce.size() == kAesGcmNonceSize && tag.size() == kAesGcmTagSize &&
        associatedData.size() <= INT_MAX &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(nonce)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &written, bytesOf(associatedData),
                          intSize(associatedData.size())) == 1;
    std::size_t done = 0;
    while (ok && done < ciphertext.size()) {
        const std::size_t slice = std::min(kSlice, ciphertext.size() - done);
        ok = EVP_DecryptUpdate(context.get(), bytesOf(plain) + done, &written, bytesOf(ciphertext) + done,
                               intSize(slice)) == 1;
        done += static_cast<std::size_t>(written);
    }
    ok = ok && done == ciphertext.size() &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, intSize(kAesGcmTagSize),
                             bytesOf(expectedTag)) == 1 &&
         EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + done, &written) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

std::string sealAesGcm(const AesKey& key, std::string_view plain) {
    std::string nonce(kAesGcmNonceSize, '\0');
    if (RAND_bytes(bytesOf(nonce), static_cast<int>(nonce.size())) != 1)
        throw CipherError::keychain(kStatusParameter);
    try {
        auto sealed = sealPayload(key, nonce, {}, plain);
        return nonce + sealed.ciphertext + sealed.tag;
    } catch (const std::runtime_error&) {
        throw CipherError::keychain(kStatusParameter);
    }
}

std::optional<std::string> openAesGcm(const AesKey& key, std::string_view box) {
    if (box.size() < kAesGcmNonceSize + kAesGcmTagSize)
        return std::nullopt;
    const auto cipherText = box.substr(kAesGcmNonceSize, box.size() - kAesGcmNonceSize - kAesGcmTagSize);
    return openPayload(key, box.substr(0, kAesGcmNonceSize), box.substr(box.size() - kAesGcmTagSize), {},
                       cipherText);
}

} // namespace vyr::store
