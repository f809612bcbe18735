#include "store/KeychainCipher.h"

#include "platform/text/Text.h"
#include "store/CipherError.h"
#include "store/KeyringItem.h"
#include "store/StrictBase64.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <utility>

namespace vyr::store {

namespace {
constexpr std::string_view kPrefix = "mac1:";
}

KeychainCipher::KeychainCipher(std::string service, std::string account)
    : service(std::move(service)), account(std::move(account)) {}

KeychainCipher::~KeychainCipher() {
    if (cached)
        OPENSSL_cleanse(cached->data(), cached->size());
}

AesKey KeychainCipher::key() {
    if (cached)
        return *cached;

    KeyringLookup found = keyringCopyMatching(service, account);
    if (found.status == kStatusSuccess && found.data && found.data->size() == AesKey().size()) {
        AesKey key;
        std::copy(found.data->begin(), found.data->end(), key.begin());
        OPENSSL_cleanse(found.data->data(), found.data->size());
        cached = key;
        return key;
    }
    if (found.data)
        OPENSSL_cleanse(found.data->data(), found.data->size());
    if (found.status != kStatusSuccess && found.status != kStatusItemNotFound)
        throw CipherError::keychain(found.status);

    // Not found, or an item without 32 bytes: that item is never replaced, so the add then
    // reports it as a duplicate.
    AesKey key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw CipherError::keychain(kStatusParameter);
    std::int32_t added =
        keyringAdd(service, account, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    if (added != kStatusSuccess) {
        OPENSSL_cleanse(key.data(), key.size());
        throw CipherError::keychain(added);
    }
    cached = key;
    return key;
}

std::string KeychainCipher::encrypt(std::string_view plain) {
    if (plain.empty())
        return {};
    AesKey sealingKey = key();
    std::string box = sealAesGcm(sealingKey, plain);
    OPENSSL_cleanse(sealingKey.data(), sealingKey.size());
    return std::string(kPrefix) + strictBase64Encode(box);
}

std::string KeychainCipher::decrypt(std::string_view stored) {
    if (!stored.starts_with(kPrefix))
        return {};
    auto box = strictBase64Decode(stored.substr(kPrefix.size()));
    if (!box)
        return {};
    // The key is fetched even for a box too short to open, so that the item gets created.
    AesKey openingKey;
    try {
        openingKey = key();
    } catch (const CipherError&) {
        return {};
    }
    auto plain = openAesGcm(openingKey, *box);
    OPENSSL_cleanse(openingKey.data(), openingKey.size());
    if (!plain)
        return {};
    return text::decodeUtf8Lossy(*plain);
}

} // namespace vyr::store
