#include "store/AesGcmBox.h"

#include "store/CipherError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace vyr::store {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* bytesOf(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

int lengthOf(std::string_view s) {
    return static_cast<int>(s.size());
}

} // namespace

std::string sealAesGcm(const AesKey& key, std::string_view plain) {
    std::string box(kAesGcmNonceSize + plain.size() + kAesGcmTagSize, '\0');
    unsigned char* nonce = bytesOf(box);
    unsigned char* cipherText = nonce + kAesGcmNonceSize;
    unsigned char* tag = cipherText + plain.size();
    Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    const bool sealed =
        context && RAND_bytes(nonce, static_cast<int>(kAesGcmNonceSize)) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), cipherText, &written, bytesOf(plain), lengthOf(plain)) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipherText + written, &finalWritten) == 1 &&
        static_cast<size_t>(written + finalWritten) == plain.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize), tag) == 1;
    if (!sealed)
        throw CipherError::keychain(kStatusParameter);
    return box;
}

std::optional<std::string> openAesGcm(const AesKey& key, std::string_view box) {
    if (box.size() < kAesGcmNonceSize + kAesGcmTagSize)
        return std::nullopt;
    const auto nonce = box.substr(0, kAesGcmNonceSize);
    const auto cipherText = box.substr(kAesGcmNonceSize, box.size() - kAesGcmNonceSize - kAesGcmTagSize);
    std::string tag(box.substr(box.size() - kAesGcmTagSize));
    std::string plain(cipherText.size(), '\0');
    Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    const bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(nonce)) == 1 &&
        EVP_DecryptUpdate(context.get(), bytesOf(plain), &written, bytesOf(cipherText),
                          lengthOf(cipherText)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize),
                            bytesOf(tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + written, &finalWritten) == 1;
    if (!opened)
        return std::nullopt;
    return plain;
}

} // namespace vyr::store
